// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/RowOrder.h"

#include "jobs/Entries.h"

#include <cctype>
#include <string_view>

namespace {

int CompareIgnoringCase(std::string_view a, std::string_view b)
{
	size_t n = a.size() < b.size() ? a.size() : b.size();
	for (size_t i = 0; i < n; i++) {
		int ca = std::tolower(static_cast<unsigned char>(a[i]));
		int cb = std::tolower(static_cast<unsigned char>(b[i]));
		if (ca != cb)
			return ca - cb;
	}
	return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

int CompareRows(const DirEntry& a, const DirEntry& b, int key)
{
	switch (key) {
		case 0:
			return CompareIgnoringCase(a.name, b.name);
		case 1:
			return a.size > b.size ? -1 : a.size < b.size ? 1 : 0;
		case 2:
			return CompareIgnoringCase(KindWord(a.kind), KindWord(b.kind));
		default:
			return 0;
	}
}
