#pragma once

// The program's plain-text logs on disk (its own log and the file its helpers' lines go to): files
// it owns, appended to, never written through a symbolic link, rolled past a size.

#include <cstdint>
#include <filesystem>
#include <sys/types.h>

namespace trelis::LogFile {

// Past this size a log moves to "<name>.old" (one older file is kept).
inline constexpr std::uintmax_t rollSize = 5'242'880;

// Opens `file` for appending, made with `mode` when missing, without ever waiting in open. Anything
// but a regular file in its place (a symbolic link, which is never followed, a FIFO, a folder, a
// socket) is set aside as "<name>.link", ".fifo", ".dir", ".socket" or ".other", said once on
// standard error (the log itself is what is missing), and a new file is made in its place. -1
// when no file can be opened there.
int openForAppending(const std::filesystem::path& file, mode_t mode);

// Moves `file` to "<name>.old" when it has grown past `rollSize`.
void rollIfLarge(const std::filesystem::path& file);

} // namespace trelis::LogFile
