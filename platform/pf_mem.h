// DOS conventional memory: a simulated pool addressed by 16-bit paragraph numbers (so at most
// 1 MiB), sized by VOR_MEMORY (default 640 KiB), with the DOS block calls. The kernel heap and
// every record of the system live in it. Tests make a small pool with pf_mem_init.
#pragma once
#include <cstdint>

// (Re)creates the pool with that many bytes (rounded down to paragraphs, at most 1 MiB less
// the 16-byte header that DOS kept in front of each block). Frees every block.
void pf_mem_init(uint32_t bytes);
uint32_t pf_mem_size();
// DOS memory calls. Results 0 or a DOS error (8 no memory, 7 damaged, 9 bad block); on error 8
// *largest gets the largest block that could be had, in paragraphs.
int pf_dos_alloc(uint16_t paragraphs, uint16_t* segment, uint16_t* largest);
int pf_dos_resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest);
int pf_dos_free(uint16_t segment);
// The address of a paragraph of the pool, and back. Paragraph 0 is never handed out, so a
// segment of 0 can stand for "none".
uint8_t* pf_seg_ptr(uint16_t segment);
bool pf_ptr_in_pool(const void* p);
uint16_t pf_ptr_seg(const void* p);  // paragraph holding p (p inside the pool)

// The interrupt-vector table at 0000:0000: 256 far addresses, four bytes each (offset, then
// segment, low byte first), kept apart from the pool, whose first paragraph holds its first
// control block. The system writes into it only the vector a started program is told of.
inline constexpr int PF_IVT_SLOTS = 256;
void pf_ivt_set(uint8_t slot, uint16_t segment, uint16_t offset);
uint32_t pf_ivt_get(uint8_t slot);  // segment << 16 | offset

// The pool as VOR_MEMORY asks (pf_memory_setting; 640 KiB when it is unset or not a size).
// The DOS calls set it up this way themselves when nothing made a pool before them.
void pf_mem_init_from_settings();
// Counts the pool's (re)creations, so that the heap forgets segments of a pool that is gone.
uint32_t pf_mem_generation();
// The number of allocated DOS blocks (tests watch the heap ask DOS).
int pf_mem_used_blocks();
