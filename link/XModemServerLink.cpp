// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/XModemServerLink.h"

#include "link/XModemLine.h"

namespace {

uint16_t Swapped(uint16_t value)
{
	return uint16_t(value << 8 | value >> 8);
}

}  // namespace

// A transfer's result, and whether a CANCELLED was the calculator's CAN.
LinkFailure XModemServerLink::Ended(LinkResult result) const
{
	LinkFailure failure(result);
	failure.byCalculator = result == LinkResult::CANCELLED && fLink.CancelledByCalculator();
	return failure;
}

CalculatorLink::Capabilities XModemServerLink::Can() const
{
	Capabilities can;
	can.checksums = fOrder != Order::None;
	can.checksumOrderKnown = fOrder != Order::Unsettled;
	can.romUpload = true;
	can.longestCommand = XModemLine::MAX_NAME_LENGTH;
	can.pauses = Timing::kXModemServerPauses;
	return can;
}

LinkFailure XModemServerLink::List(Listing& listing)
{
	listing = {};
	LinkFailure result = fLink.List(listing.entries);
	fListed.clear();
	for (DirEntry& entry : listing.entries) {
		if (entry.checksum)
			fListed[entry.name] = *entry.checksum;
		entry.checksumOrderKnown = fOrder != Order::Unsettled;
		if (fOrder == Order::None)
			entry.checksum.reset();
		else if (fOrder == Order::HighFirst && entry.checksum)
			entry.checksum = Swapped(*entry.checksum);
	}
	return result;
}

CalculatorLink::ChecksumReading XModemServerLink::SettleChecksum(const std::string& name, uint16_t arrived,
	bool sameObject)
{
	if (fOrder == Order::LowFirst || fOrder == Order::HighFirst)
		return ChecksumReading::Compare;
	auto listed = fListed.find(name);
	if (fOrder == Order::None || listed == fListed.end())
		return ChecksumReading::Unsure;
	if (listed->second == arrived) {
		fOrder = Order::LowFirst;
		return ChecksumReading::Agrees;
	}
	if (Swapped(listed->second) == arrived) {
		fOrder = Order::HighFirst;
		return ChecksumReading::Agrees;
	}
	// One odd object proves nothing; a few whole ones that match neither
	// way show the bytes are no checksum of this calculator's.
	if (!sameObject || ++fMismatches < kMismatchesBeforeGivingUp)
		return ChecksumReading::Unsure;
	fOrder = Order::None;
	return ChecksumReading::GivenUp;
}

LinkFailure XModemServerLink::FreeMemory(int64_t& bytes)
{
	int figure = 0;
	LinkFailure result = fLink.GetFreeMem(&figure);
	if (result == LinkResult::OK)
		bytes = figure;
	return result;
}

LinkFailure XModemServerLink::Run(const std::string& line, std::optional<std::string>* stack)
{
	if (stack)
		stack->reset();
	return fLink.ExecuteCommand(line);
}

LinkFailure XModemServerLink::Put(PositionIO& file, const std::string& name)
{
	return Ended(fLink.Put(file, name));
}

LinkFailure XModemServerLink::Get(const std::string& name, PositionIO& into)
{
	LinkFailure failure = Ended(fLink.Get(into, name));
	failure.damagedHere = failure.code == LinkResult::RETRIES_EXHAUSTED && fLink.RefusedHere();
	return failure;
}

void XModemServerLink::Observe(LinkObserver* observer, std::stop_token stop)
{
	fLink.Observe(observer, std::move(stop));
}


LinkFailure XModemRomUploader::Upload(PositionIO& flashFile, LinkObserver* observer, std::stop_token stop)
{
	fLink.Observe(observer, std::move(stop));
	LinkFailure failure(fLink.UpgradeROM(flashFile));
	failure.byCalculator = failure.code == LinkResult::CANCELLED && fLink.CancelledByCalculator();
	fLink.Observe(nullptr);
	return failure;
}

bool XModemRomUploader::RomRequested() const
{
	return fLink.RomRequested();
}
