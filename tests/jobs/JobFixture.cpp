// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/RowOrder.h"
#include "tests/jobs/JobFixture.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace apptest {

void JobTest::SetUp()
{
	// The program's pauses and its port time-out ten times faster.
	Clock::SetSpeedup(10);
}

void JobTest::TearDown()
{
	jobs.reset();
	if (calc)
		calc->Stop();
	Clock::SetSpeedup(1);
}

void JobTest::StartCalculator(sim::Options options)
{
	jobs.reset();
	if (calc)
		calc->Stop();
	calc = std::make_unique<sim::VirtualCalculator>(std::move(options));
	std::string failure;
	ASSERT_TRUE(calc->Start(&failure)) << failure;
}

void JobTest::StartJobs()
{
	jobs = std::make_unique<Jobs>(fe);
	// The virtual calculator serves XModem: no look at which server listens.
	Outcome opened = jobs->OpenPort(calc->SlavePath(), kBps9600, ServerProtocol::XModem);
	ASSERT_TRUE(opened.Done()) << opened.text;
}

std::vector<DirEntry> JobTest::Rows(const std::vector<std::string>& names)
{
	Jobs::Listing listing = jobs->ReadDir();
	EXPECT_TRUE(listing.outcome.Done()) << listing.outcome.text;
	std::vector<DirEntry> all;
	for (const DirEntry& entry : listing.entries)
		all.emplace_back(entry);
	std::stable_sort(all.begin(), all.end(),
		[](const DirEntry& a, const DirEntry& b) { return CompareRows(a, b, 0) < 0; });
	if (names.empty())
		return all;
	for (const std::string& name : names) {
		if (std::none_of(all.begin(), all.end(), [&](const DirEntry& item) { return item.name == name; }))
			ADD_FAILURE() << "no row " << name;
	}
	std::vector<DirEntry> rows;
	for (const DirEntry& item : all) {
		if (std::find(names.begin(), names.end(), item.name) != names.end())
			rows.push_back(item);
	}
	return rows;
}

void JobTest::Tell(const Outcome& outcome)
{
	if (outcome.Told())
		fe.Report(outcome.Done() ? AlertKind::Info : AlertKind::Warning, outcome.text, outcome.concern);
	if (outcome.readAgain)
		jobs->ReadDir();
}

void JobTest::Quiet()
{
	using namespace std::chrono_literals;
	auto deadline = std::chrono::steady_clock::now() + 3s;
	size_t seen = calc->Transcript().size();
	while (std::chrono::steady_clock::now() < deadline) {
		std::this_thread::sleep_for(100ms);
		size_t now = calc->Transcript().size();
		if (now == seen)
			break;
		seen = now;
	}
}

std::vector<std::string> JobTest::RequestWords() const
{
	std::vector<std::string> words;
	for (const sim::Request& request : calc->Requests())
		words.push_back(request.text.empty() && request.letter != 'E' ? std::string(1, request.letter)
																	 : std::string(1, request.letter) + ":" + request.text);
	return words;
}

}  // namespace apptest
