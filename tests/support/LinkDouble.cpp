// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/LinkDouble.h"

#include "link/LinkObserver.h"
#include "platform/Stream.h"

#include <algorithm>

LinkDouble::LinkDouble(bool kermitLike)
{
	can.longestCommand = 255;
	can.pauses = kermitLike ? Timing::kKermitServerPauses : Timing::kXModemServerPauses;
	if (kermitLike) {
		can.freeMemoryInListing = true;
		can.checksums = true;
		can.stackAfterCommand = true;
		can.pathInListing = true;
		can.lineParity = true;
		can.longestCommand = 91;
	}
}

void LinkDouble::Hold(DirEntry entry, std::vector<uint8_t> bytes)
{
	if (entry.size == 0)
		entry.size = int32_t(bytes.size());
	fHeld.push_back({std::move(entry), std::move(bytes)});
}

void LinkDouble::Fail(Op op, LinkFailure failure, std::string name, size_t moved)
{
	fScript.push_back({op, std::move(name), std::move(failure), moved});
}

void LinkDouble::During(Op op, std::function<void()> step)
{
	fSteps[op] = std::move(step);
}

void LinkDouble::AnswerRun(const std::string& line, std::string stack)
{
	fStacks[line] = std::move(stack);
}

std::vector<std::string> LinkDouble::NamesOf(Op op) const
{
	std::vector<std::string> names;
	for (const Call& call : fCalls) {
		if (call.op == op)
			names.push_back(call.name);
	}
	return names;
}

std::vector<DirEntry> LinkDouble::Entries() const
{
	std::vector<DirEntry> entries;
	for (const Held& held : fHeld)
		entries.push_back(held.entry);
	return entries;
}

std::optional<LinkDouble::Scripted> LinkDouble::Begin(Op op, const std::string& name)
{
	fCalls.push_back({op, name});
	if (auto step = fSteps.find(op); step != fSteps.end()) {
		std::function<void()> run = std::move(step->second);
		fSteps.erase(step);
		run();
		if (fStop.stop_requested())
			return Scripted{op, name, LinkResult::CANCELLED};
	}
	auto scripted = std::find_if(fScript.begin(), fScript.end(),
		[&](const Scripted& s) { return s.op == op && (s.name.empty() || s.name == name); });
	if (scripted == fScript.end())
		return std::nullopt;
	Scripted failure = *scripted;
	fScript.erase(scripted);
	return failure;
}

LinkFailure LinkDouble::List(Listing& listing)
{
	listing = {};
	if (std::optional<Scripted> failed = Begin(Op::List, {}))
		return failed->failure;
	listing.entries = Entries();
	if (can.freeMemoryInListing)
		listing.freeMemory = freeMemory;
	if (can.pathInListing)
		listing.path = "{ HOME }";
	return {};
}

LinkFailure LinkDouble::FreeMemory(int64_t& bytes)
{
	if (std::optional<Scripted> failed = Begin(Op::FreeMemory, {}))
		return failed->failure;
	if (!freeMemory)
		return LinkResult::NO_ANSWER;
	bytes = *freeMemory;
	return {};
}

LinkFailure LinkDouble::Run(const std::string& line, std::optional<std::string>* stack)
{
	if (stack)
		stack->reset();
	if (line.size() > can.longestCommand)
		return LinkResult::NAME_TOO_LONG;
	if (std::optional<Scripted> failed = Begin(Op::Run, line))
		return failed->failure;
	if (auto answer = fStacks.find(line); stack && can.stackAfterCommand && answer != fStacks.end())
		*stack = answer->second;
	return {};
}

LinkFailure LinkDouble::Put(PositionIO& file, const std::string& name)
{
	if (std::optional<Scripted> failed = Begin(Op::Put, name))
		return failed->failure;
	std::vector<uint8_t> bytes(size_t(std::max<off_t>(0, file.Size())));
	if (!bytes.empty() && file.ReadAt(0, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
		return LinkResult::STREAM_ERROR;
	if (fObserver)
		fObserver->BlockMoved(int32_t(bytes.size()));
	fHeld.erase(std::remove_if(fHeld.begin(), fHeld.end(), [&](const Held& h) { return h.entry.name == name; }),
		fHeld.end());
	DirEntry entry;
	entry.name = name;
	Hold(entry, std::move(bytes));
	return {};
}

LinkFailure LinkDouble::Get(const std::string& name, PositionIO& into)
{
	auto held = std::find_if(fHeld.begin(), fHeld.end(), [&](const Held& h) { return h.entry.name == name; });
	std::optional<Scripted> failed = Begin(Op::Get, name);
	const std::vector<uint8_t> none;
	const std::vector<uint8_t>& bytes = held == fHeld.end() ? none : held->bytes;
	size_t moving = failed ? std::min(failed->moved, bytes.size()) : bytes.size();
	if (moving > 0 && into.Write(bytes.data(), moving) != ssize_t(moving))
		return LinkResult::STREAM_ERROR;
	if (moving > 0 && fObserver)
		fObserver->BlockMoved(int32_t(moving));
	if (failed)
		return failed->failure;
	if (held == fHeld.end())
		return LinkResult::NO_ANSWER;
	return {};
}

void LinkDouble::Observe(LinkObserver* observer, std::stop_token stop)
{
	fObserver = observer;
	fStop = std::move(stop);
}
