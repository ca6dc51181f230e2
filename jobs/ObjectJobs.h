// SPDX-License-Identifier: GPL-3.0-or-later
// Jobs that understand what a variable holds: a received file cut to the
// object it carries, and a look at a variable received into memory.
#pragma once

#include "jobs/Dialogue.h"
#include "jobs/Entries.h"
#include "jobs/Outcome.h"
#include "jobs/LocalFiles.h"
#include "link/CalculatorLink.h"
#include "platform/Stream.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class LinkObserver;

namespace ObjectJobs {

// More than the calculator's whole memory holds: a look never keeps more,
// so a calculator that sends without end cannot fill the computer's.
inline constexpr size_t kMostLookBytes = 8 * 1024 * 1024;

// The most bytes the variable `item` may arrive as: its listed size, the
// whole blocks and the file header around it, and for a directory (whose
// image is counted otherwise) that size once more; never more than a
// calculator holds. A size the listing did not give bounds it at that.
int64_t MostBytesOf(const DirEntry& item);

// Passes writes on to `target` up to `limit` bytes. The write that would
// go past writes nothing and fails: the transfer ends there, the
// calculator is told (an error packet, a cancel), and the file keeps no
// more than the limit, whatever the calculator goes on sending.
class BoundedWriter : public PositionIO {
public:
	BoundedWriter(PositionIO& target, int64_t limit) : fTarget(target), fLimit(limit) {}

	ssize_t ReadAt(off_t position, void* buffer, size_t size) override { return fTarget.ReadAt(position, buffer, size); }
	ssize_t WriteAt(off_t position, const void* buffer, size_t size) override;
	off_t Size() const override { return fTarget.Size(); }

	// Whether the calculator sent more than the limit.
	bool Overflowed() const { return fOverflowed; }
	int64_t Limit() const { return fLimit; }

private:
	PositionIO& fTarget;
	int64_t fLimit;
	bool fOverflowed = false;
};

// Why a receive stopped at its bound, in the user's words.
std::string OverflowCause(const DirEntry& item, int64_t limit);

// A variable arrives in whole XModem blocks. When what arrived is a binary
// object followed by nothing but fill, the file given by `target` (received
// whole, not yet committed) is cut after the object's last byte; anything
// else stays as it came. False only when the cut itself failed (the file is
// then as it came, which loses nothing).
bool TrimToObject(const LocalFiles::Receiving& target);

// The object in the file at `path` against the checksum the calculator's
// listing gave for it: the words that say how they differ, empty when they
// agree or the file holds no object whose checksum can be taken.
std::string ChecksumDifference(const std::string& path, uint16_t calculators);

// The checksum of the object the file at `path` holds; nullopt when it
// holds none that can be sized.
std::optional<uint16_t> FileChecksum(const std::string& path);

// The object `arrived` (its own checksum) of the variable `name`, which the
// link's last listing gave the checksum `listed`, against it as the link
// reads its listing's checksums (CalculatorLink::SettleChecksum): the words
// that say how they differ, empty when they agree or nothing can be
// compared. When the link gives its listing's checksums up, `dialogue` is
// told once.
// `eitherOrder`: `listed` may be in the byte order the link guessed before
// it learnt its listing's.
std::string ArrivedChecksumDifference(CalculatorLink& link, Dialogue& dialogue, const std::string& name,
	uint16_t arrived, uint16_t listed, bool eitherOrder = false);

// How a variable received into a file of its own came: the link's result,
// why what arrived is not the variable (past its bound, another checksum;
// empty when neither) and the object's own checksum where it was taken.
struct Arrived {
	LinkFailure result;
	std::string differs;
	std::optional<uint16_t> arrived;
};

// `item` received over `link` into `target`, bounded as every receive is,
// checked against the checksum its listing gave (see
// ArrivedChecksumDifference for `dialogue` and `eitherOrder`) and, when it
// came whole and agrees, cut to its object.
Arrived ReceiveChecked(CalculatorLink& link, Dialogue& dialogue, const DirEntry& item, LocalFiles::Receiving& target,
	bool eitherOrder);

// Whether two checksums the listing gave (now, and at an earlier time) are
// the same: either byte order while the link does not know its listing's.
bool SameChecksum(uint16_t a, uint16_t b, const CalculatorLink::Capabilities& can);

// What `dialogue` is told when the listing's checksums are given up.
inline constexpr const char* kChecksumsGivenUp = "The calculator's listing gives each variable two check bytes "
	"that are not the checksum of what arrives, read either way round; its transfers are checked by their sizes "
	"alone from now on.";

// What a look hands on: a variable's name and bytes, and for a kind whose
// content only the calculator's own text shows (a program, a list, an
// algebraic, a tagged object ...) that text in the calculator's characters.
using LookShow = std::function<void(const std::string& name, std::vector<uint8_t> bytes,
	std::optional<std::string> text)>;

// Whether what `bytes` hold is shown through its calculator text: an
// object that holds together, of a kind whose content has no form of its
// own here but has a text on the calculator.
bool LooksThroughText(const std::vector<uint8_t>& bytes);

// Receives `item` into memory over `link`, telling `observer` of each block
// and stopping on `stop`; Done with the variable's bytes in `bytes`, cut to
// its object as a received file is. Application thread only, as every call
// into the link.
JobStatus ReceiveForLook(CalculatorLink& link, const DirEntry& item, LinkObserver* observer, std::stop_token stop,
	std::vector<uint8_t>& bytes);

}  // namespace ObjectJobs
