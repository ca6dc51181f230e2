// SPDX-License-Identifier: GPL-3.0-or-later
// The delete job called directly against the virtual calculator at 9600
// bps: a name the calculator refuses leaves the rest of its stack alone, and
// a name it could not be given back is not deleted. What the list shows
// after a delete, and the question's order, are tested with the dispatcher
// (tests/desktop/DirectoryTest.cpp).
#include "tests/jobs/JobFixture.h"

using namespace apptest;

namespace {

sim::Object Variable(std::string name, std::string text)
{
	return sim::Object{std::move(name), sim::kString, Bytes(text.begin(), text.end()), {}};
}

// The default memory and two names that need care: a quote, and the
// calculator's own upper-half characters (pi, then a right arrow).
sim::Options WithOddNames()
{
	sim::Options options;
	options.memory.home.entries.push_back(Variable("A'B", "quoted"));
	options.memory.home.entries.push_back(Variable("\x87R\x8d", "pi arrow"));
	return options;
}

}  // namespace

TEST_F(JobTest, AfterARefusedNameNothingElseOnTheStackIsPurged)
{
	StartCalculator();
	StartJobs();
	std::vector<DirEntry> hello = Rows({"HELLO"});
	// NOTE's name waits on the calculator's stack, left by a command of
	// the user's; then the calculator refuses the name of the one deleted.
	Tell(jobs->Execute("'NOTE'", true));
	Quiet();
	sim::Faults refuse;
	refuse.refuseQuoted = 1;
	calc->SetFaults(refuse);
	size_t before = Requests().size();
	fe.ClearRecord();
	Tell(jobs->Delete({hello, false, true}));
	Quiet();

	EXPECT_EQ(fe.AlertLines(), std::vector<std::string>{"Could not delete file.|OK"});
	std::vector<std::string> words = RequestWords();
	EXPECT_EQ(std::vector<std::string>(words.begin() + long(before), words.end()),
		std::vector<std::string>{"E:'HELLO'"});
	EXPECT_TRUE(calc->Variable("NOTE").has_value());
	EXPECT_TRUE(calc->Variable("HELLO").has_value());
}

TEST_F(JobTest, ANameWithAQuoteIsNotDeletedAndNothingIsSent)
{
	StartCalculator(WithOddNames());
	StartJobs();
	std::vector<DirEntry> quoted = Rows({"A'B"});
	Quiet();
	size_t before = Requests().size();
	fe.ClearRecord();
	Tell(jobs->Delete({quoted, true, true}));
	Quiet();
	ASSERT_EQ(fe.AlertLines().size(), 1u);
	EXPECT_EQ(fe.AlertLines()[0].rfind("Could not delete file.\n", 0), 0u);
	EXPECT_NE(fe.AlertLines()[0].find("quote"), std::string::npos);
	EXPECT_TRUE(fe.EventsOf(Kind::Ask).empty());
	EXPECT_EQ(Requests().size(), before);
	EXPECT_TRUE(calc->Variable("A'B"));
}
