// The frame file: one frame with everything below it as a file, written by Записать and read by
// Считать, by start-up and by the sample builder. The byte layout is at the top of
// ops/vo_frame_file.cpp.
#pragma once
#include <cstdint>

#include "kernel/er.h"

struct FrameRecord;

// Writes the frame file of frame (with everything below it) at path, a name already
// normalised, through pf_replace_file: a plain file is written beside its old version under a
// temporary name and renamed over it once complete, so a failed write leaves the old file;
// printer devices and a file reached through a symbolic link are written in place. Raises
// 11120 (cannot create, or the file is read-only), 14624/14724/14824 (disk full). The frame
// and all below it are no longer modified afterwards.
void frame_file_write(const uint8_t* path, FrameRecord* frame);

// Reads the frame file at path (normalised; found in the current directory, then along the
// search path) into a new child of parent, after the parent's current child. Returns the new
// frame, or null when no file is found. A file that is no frame file becomes a text frame
// named display_name (the name as the user gave it; path when null). With memory_result an
// error of message 7 gives FRAME_READ_NO_MEMORY instead of being raised. A failure leaves the
// parent's children as they were. The read events (СЧИТЫВАНИЕ) are not run here: see
// frame_send_read_event.
inline FrameRecord* const FRAME_READ_NO_MEMORY = reinterpret_cast<FrameRecord*>(-1);
FrameRecord* frame_file_read(const uint8_t* path, FrameRecord* parent, bool memory_result,
                             const uint8_t* display_name = nullptr);
// A parent that is no container: the reader's refusal, which Считать raises before it looks at
// the name.
inline constexpr ErrorCode FF_ERR_NOT_CONTAINER = 11518;

// Runs action 6 (СЧИТЫВАНИЕ) of frame, then of every frame below it, parents before children,
// with the Ctrl-Break question held off.
void frame_send_read_event(FrameRecord* frame);
