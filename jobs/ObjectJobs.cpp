// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/ObjectJobs.h"

#include "link/CalculatorLink.h"
#include "objects/Content.h"
#include "objects/Object.h"
#include "objects/Trim.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

// Received bytes that stop at a bound: a write past it fails, and the link
// ends the transfer with its stream error.
class BoundedMemoryStream : public PositionIO {
public:
	explicit BoundedMemoryStream(size_t bound) : fBound(bound) {}

	ssize_t ReadAt(off_t position, void* buffer, size_t size) override { return fData.ReadAt(position, buffer, size); }
	ssize_t WriteAt(off_t position, const void* buffer, size_t size) override
	{
		if (position < 0 || size_t(position) > fBound || size > fBound - size_t(position))
			return -1;
		return fData.WriteAt(position, buffer, size);
	}
	off_t Size() const override { return fData.Size(); }

	const std::vector<uint8_t>& Data() const { return fData.Data(); }

private:
	DynamicMemoryStream fData;
	size_t fBound;
};

}  // namespace

namespace ObjectJobs {

bool LooksThroughText(const std::vector<uint8_t>& bytes)
{
	std::optional<objects::ObjectFile> parsed = objects::ParseFile(bytes);
	if (!parsed || !parsed->nibbles || objects::ContentOf(bytes, *parsed).form != objects::Content::Form::Opaque)
		return false;
	using objects::Kind;
	switch (parsed->kind) {
		case Kind::Program:
		case Kind::List:
		case Kind::Algebraic:
		case Kind::Unit:
		case Kind::Tagged:
		case Kind::Array:
		case Kind::LinkedArray:
		case Kind::SymbolicMatrix:
			return true;
		default:
			return false;
	}
}

bool TrimToObject(const LocalFiles::Receiving& target)
{
	const std::string& path = target.TemporaryPath();
	FileStream file;
	if (path.empty() || file.Open(path, O_RDONLY) != 0)
		return false;
	off_t size = file.Size();
	// Nothing the calculator holds is this large; such a file is no object
	// of it and stays as it is.
	if (size <= 0 || size_t(size) > kMostLookBytes)
		return true;
	std::vector<uint8_t> bytes(size_t(size), 0);
	if (file.ReadAt(0, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
		return false;
	file.Close();
	size_t keep = objects::TrimmedLength(bytes);
	if (keep == bytes.size())
		return true;
	return ::truncate(path.c_str(), off_t(keep)) == 0;
}

int64_t MostBytesOf(const DirEntry& item)
{
	// A 1K block of fill after the last byte, and the file's header.
	constexpr int64_t kSlack = 2048;
	constexpr int64_t kMost = int64_t(kMostLookBytes) + kSlack;
	if (item.size <= 0)
		return kMost;
	int64_t listed = item.size;
	if (IsDirectory(item))
		listed *= 2;
	return std::min(kMost, listed + kSlack);
}

ssize_t BoundedWriter::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (position < 0 || int64_t(position) + int64_t(size) > fLimit) {
		fOverflowed = true;
		return -1;
	}
	return fTarget.WriteAt(position, buffer, size);
}

std::string OverflowCause(const DirEntry& item, int64_t limit)
{
	std::string listed = item.size > 0 ? "its listed " + std::to_string(item.size) + " bytes"
										: "what any calculator holds";
	return "the calculator sent more than " + listed + " (the receive stopped at " + std::to_string(limit)
		+ " bytes)";
}

std::string ChecksumDifference(const std::string& path, uint16_t calculators)
{
	// The file is written only; what it holds is read back by its path,
	// never more of it than an object of the calculator can be.
	FileStream file;
	if (file.Open(path, O_RDONLY) != 0)
		return "";
	off_t size = file.Size();
	if (size < 0)
		return "";
	if (size_t(size) > kMostLookBytes)
		return "it holds " + std::to_string(size) + " bytes, more than any object of the calculator";
	std::vector<uint8_t> bytes(size_t(size), 0);
	if (file.ReadAt(0, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
		return "";
	std::optional<objects::ObjectFile> object = objects::ParseFile(bytes);
	if (!object || !object->nibbles)
		return "";
	if (object->checksum == calculators)
		return "";
	return "its checksum " + objects::FormatChecksum(object->checksum) + " differs from the calculator's "
		+ objects::FormatChecksum(calculators);
}

std::optional<uint16_t> FileChecksum(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	if (!in.eof() && in.fail())
		return std::nullopt;
	std::optional<objects::ObjectFile> object = objects::ParseFile(bytes);
	if (!object || !object->nibbles)
		return std::nullopt;
	return object->checksum;
}

std::string ArrivedChecksumDifference(CalculatorLink& link, Dialogue& dialogue, const std::string& name,
	uint16_t arrived, uint16_t listed, bool eitherOrder)
{
	switch (link.SettleChecksum(name, arrived, true)) {
		case CalculatorLink::ChecksumReading::Compare:
			if (arrived == listed || (eitherOrder && arrived == uint16_t(listed << 8 | listed >> 8)))
				return "";
			return "its checksum " + objects::FormatChecksum(arrived) + " differs from the calculator's "
				+ objects::FormatChecksum(listed);
		case CalculatorLink::ChecksumReading::GivenUp:
			dialogue.Report(AlertKind::Info, kChecksumsGivenUp);
			return "";
		case CalculatorLink::ChecksumReading::Agrees:
		case CalculatorLink::ChecksumReading::Unsure:
			break;
	}
	return "";
}

Arrived ReceiveChecked(CalculatorLink& link, Dialogue& dialogue, const DirEntry& item, LocalFiles::Receiving& target,
	bool eitherOrder)
{
	Arrived got;
	BoundedWriter bounded(target.File(), MostBytesOf(item));
	got.result = link.Get(item.name, bounded);
	if (bounded.Overflowed())
		got.differs = OverflowCause(item, bounded.Limit());
	if (got.result == LinkResult::OK && item.checksum && got.differs.empty()) {
		got.arrived = FileChecksum(target.TemporaryPath());
		if (got.arrived)
			got.differs = ArrivedChecksumDifference(link, dialogue, item.name, *got.arrived, *item.checksum, eitherOrder);
	}
	if (got.result == LinkResult::OK && got.differs.empty())
		TrimToObject(target);
	return got;
}

bool SameChecksum(uint16_t a, uint16_t b, const CalculatorLink::Capabilities& can)
{
	return a == b || (!can.checksumOrderKnown && a == uint16_t(b << 8 | b >> 8));
}

JobStatus ReceiveForLook(CalculatorLink& link, const DirEntry& item, LinkObserver* observer, std::stop_token stop,
	std::vector<uint8_t>& bytes)
{
	BoundedMemoryStream received(kMostLookBytes);
	link.Observe(observer, stop);
	LinkFailure result = link.Get(item.name, received);
	link.Observe(nullptr);
	// The calculator's own CAN is a failure to report; only the person's
	// stop is a cancel.
	if (result == LinkResult::CANCELLED && stop.stop_requested())
		return JobStatus::Cancelled;
	if (result != LinkResult::OK)
		return JobStatus::Failed;
	bytes = received.Data();
	bytes.resize(objects::TrimmedLength(bytes));
	return JobStatus::Done;
}

}  // namespace ObjectJobs
