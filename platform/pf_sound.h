// The PC speaker: the bell and the tones of timer channel 2. There is no speaker here; with
// VOR_SOUND_LOG=path each event appends one line to that file ("beep", or "tone HZ HUNDREDTHS"),
// so that tests and people can hear what the system played. The message layer calls in.
#pragma once
#include <cstdint>

// The timer's input clock (Hz) that channel 2 divides: the PC's 14.31818 MHz crystal / 12.
inline constexpr uint32_t PF_TIMER_CLOCK = 1193182;

// The frequency a divisor gives, rounded to the nearest hertz; divisor 0 counts as 65536, as
// the timer counts it.
uint32_t pf_sound_hertz(uint16_t divisor);
void pf_sound_beep();                                   // "beep"
void pf_sound_tone(uint16_t divisor, uint32_t hundredths);  // "tone HZ HUNDREDTHS"
