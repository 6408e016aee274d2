// The line reader of the hosts file.
//
// A hosts file may carry LF, CR LF or lone CR line ends (files edited on several systems),
// NUL bytes and lines of any length (ad-blocking lists with long comma lists). The reader
// keeps every byte, so that a rewrite of the file loses nothing it did not mean to remove.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// Reads the next line of `file` into `line` (replacing its content), without the line end.
// A line ends at "\n", at "\r" or at the end of the file; after a "\r" one more byte is read
// and given back to the stream when it is not "\n", so CR LF, LF and a lone CR each end one
// line. The whole line is stored however long it is, NUL bytes included.
// Returns the number of bytes stored (0 for an empty line), or -1 when the stream was at its
// end, or failed, before a byte was read. A last line without a line end is returned
// normally. A read error also ends the line; the caller tells it from the end of the file
// with ferror(file).
// Not safe for concurrent use of the same stream (the stream's lock is not taken per byte).
long zbv_fgetline(FILE* file, std::string& line);

// The line of `bytes` that begins at *at, by the rules of zbv_fgetline, in *line (a view into
// `bytes`); moves *at past its line end. False when *at is at the end of `bytes`.
bool nextLine(std::string_view bytes, std::size_t* at, std::string_view* line);
