// SPDX-License-Identifier: GPL-3.0-or-later
// Why a calculator's listing was refused: the line and what is wrong with
// it. Any protocol whose listing is text can give one; a failure carries it
// (link/LinkFailure.h) so the jobs can word it without a protocol's header.
#pragma once

#include <cstddef>

// Why a listing does not parse: the line (counting from 1) and what is
// wrong with it.
struct ListingFault {
	enum class What {
		Empty,          // no first line at all
		BadPath,        // the first line is no "{ names } number"
		TooFewFields,   // fewer than name, size, kind and checksum
		BadSize,        // the size is no decimal number
		BadChecksum,    // the checksum is no decimal from 0 to 65535
		DoubleSpace,    // an empty field
		SizeTooLarge,   // a size larger than any calculator's memory
		FreeTooLarge,   // a free memory figure larger than any calculator's memory
		TooLong,        // the text is longer than any listing a calculator sends
	};
	size_t line = 0;
	What what = What::Empty;

	bool operator==(const ListingFault&) const = default;
};
