// Printers. DOS devices PRN, LPT1, LPT2 are files or devices named by VOR_PRN, VOR_LPT1,
// VOR_LPT2 (default prn.out, lpt1.out, lpt2.out in the current directory; set empty, the port
// is absent), always appended to; NUL is /dev/null. The BIOS printer service works on the same
// ports: a port is ready while its file can be opened for appending and the last write
// succeeded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The device a DOS name means: 0 none, 1 PRN, 2 LPT1, 3 LPT2, 4 NUL (case folded, an
// extension or a trailing ':' allowed as DOS did).
int pf_device_of_name(const char* dos_name);
// Host path of a printer device (1..3), or "" when the port is absent.
std::string pf_printer_path(int device);

// BIOS printer service (INT 17h) on port 0 = LPT1, 1 = LPT2; results are the status byte:
// 80h not busy, 40h acknowledge, 20h out of paper, 10h selected, 08h I/O error, 01h time-out.
// A ready port answers 90h; one that is not ready 08h, and a byte it could not take 09h. After
// a failed write the port stays not ready until pf_lpt_init (the printer's reset) opens its
// file again.
uint8_t pf_lpt_init(int port);
uint8_t pf_lpt_status(int port);
uint8_t pf_lpt_write(int port, uint8_t byte);
// Bytes in one go, as many writes to the port's file as it takes: the status of the last
// write, with *taken the bytes the port took (all of them when it answers 90h). A failed write
// leaves the port not ready as pf_lpt_write does.
uint8_t pf_lpt_write_block(int port, const uint8_t* bytes, size_t n, size_t* taken);
void pf_lpt_close_all();
// Tests: hundredths the BIOS service waits between polls of a port that is not ready.
void pf_lpt_set_poll_delay(uint32_t hundredths);
