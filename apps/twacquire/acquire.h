// twacquire's main job: take `count` images from the open source by the
// mechanism asked and write them out, with the source's progress on the
// terminal.
#pragma once

#include "apps/twacquire/scan_options.h"
#include "apps/twacquire/session.h"

// Exit status: 0 every image written; 1 a failure; 2 the scan was cancelled
// or timed out; 3 not enough memory or disk space. One line on stderr says why.
int Acquire(Session& s, const ScanOptions& options, int count);

// With the dialog: takes the transfer the dialog's Scan button announced
// (and those the source still counts after it) by the mechanism asked, to
// --out, then name-2.ext, ...; ends each transfer. Exit status as Acquire.
int TakeAnnouncedImages(Session& s, const ScanOptions& options);

// The name of image k (1-based) of `count`: the path itself for one image,
// else "name-k.ext".
std::string ImagePath(const std::string& path, int k, int count);
