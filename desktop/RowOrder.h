// SPDX-License-Identifier: GPL-3.0-or-later
// The order of the directory list's rows, by one column at a time: what the
// window's list sorts by, and what a front end standing in for it in the
// tests sorts by too. No toolkit in here.
#pragma once

#include "link/DirEntry.h"

// Key 0 the name, 1 the size, 2 the listing's kind word; negative when `a`
// sorts before `b` in the column's normal direction. Names and kinds ignore
// case; the larger size sorts first.
int CompareRows(const DirEntry& a, const DirEntry& b, int key);
