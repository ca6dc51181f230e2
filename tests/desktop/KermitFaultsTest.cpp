// SPDX-License-Identifier: GPL-3.0-or-later
// The HP 48's Kermit server as a real one can behave, through the desktop
// program: an I packet answered late, a receiver that stops a file, an error
// packet checked for its sequence first, a server gone silent after the I,
// a host command's answer lost. Each row a fault of the virtual HP 48, what
// the person does, and what the program then shows and the calculator holds.
#include "tests/desktop/AppFixture.h"

#include "link/Timing.h"
#include "platform/Clock.h"

#include <algorithm>
#include <atomic>

using namespace apptest;
using namespace AppMessage;

namespace {

// The HP 48 at no line pace, with its TIME of 6 s: the program, its clock
// ten times faster here, waits 0.6 s a try.
sim::Options Hp48()
{
	sim::Options options = sim::KermitOptions();
	options.rate = 0;
	return options;
}

int PacketsTaken(const sim::VirtualCalculator& calc, char type)
{
	std::vector<sim::KermitNote> notes = calc.KermitPackets();
	return int(std::count_if(notes.begin(), notes.end(), [type](const sim::KermitNote& note) {
		return note.direction == sim::Direction::ToCalculator && note.type == type;
	}));
}

template <typename Set>
sim::Faults With(Set set)
{
	sim::Faults faults;
	set(faults);
	return faults;
}

}  // namespace

TEST_F(AppTest, OverKermitEachFaultOfARealServerEndsAsItReallyWent)
{
	const Bytes small = Pattern(50, 1), big = Pattern(6000, 2);
	WriteFile(files.File("A"), small);
	WriteFile(files.File("B"), big);
	WriteFile(files.File("C"), small);
	struct Row {
		const char* what;
		sim::Faults faults;
		std::function<void()> act;
		std::vector<std::string> alerts;  // their texts, in order
		std::function<void()> check;
	};
	std::atomic<bool> pressed{false};
	// What the calculator took before the row's act.
	int gBefore = 0, cBefore = 0;
	const Row rows[] = {
		{"the I packet answered late: the stack, not the server's parameters",
			With([](sim::Faults& f) { f.lateInit = std::chrono::milliseconds(1000); }),
			[&] {
				fe.ScriptText("'X' RCL");
				Run(kExecute);
			},
			{"1: 3.14159265359"}, {}},
		{"a receiver's stop: that file's failure, and which went",
			With([](sim::Faults& f) { f.stopReceiving = 3; }),
			[&] {
				fe.ScriptFiles({files.File("A"), files.File("B"), files.File("C")});
				Run(kSend);
			},
			{"Error sending B\nThe calculator stopped receiving B.\nSent before it: A.\nNot sent: C."},
			[&] {
				EXPECT_TRUE(calc->Variable("HOME/A"));
				EXPECT_FALSE(calc->Variable("HOME/B")) << "the stopped file is thrown away";
				EXPECT_FALSE(calc->Variable("HOME/C"));
			}},
		// Abort is pressed while the calculator holds B's second data packet
		// unanswered, until the computer speaks.
		{"a stop told to a calculator that checks the sequence: it leaves its receive at once",
			With([](sim::Faults& f) {
				f.strictSequence = true;
				f.holdBlock = 2;
			}),
			[&] {
				calc->OnHold([&] {
					pressed = true;
					fe.PressAbort();
				});
				fe.ScriptFiles({files.File("B")});
				Run(kSend);
				calc->OnHold({});
				Run(kReadDir);
			},
			{},
			[&] {
				EXPECT_TRUE(pressed);
				EXPECT_TRUE(fe.AbortPressed());
				std::vector<sim::Request> requests = calc->Requests();
				EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const sim::Request& request) {
					return request.letter == 'S' && request.text == "B" && request.outcome == sim::Outcome::Cancelled;
				})) << "the calculator took the error packet";
				std::vector<std::string> names = fe.RowNames();
				EXPECT_NE(std::find(names.begin(), names.end(), "HELLO"), names.end()) << "the next listing came";
			}},
		// The link's tries run out before the calculator's: it is told with
		// an error packet and leaves its send, so the next command is the
		// first it answers.
		{"a get whose packet kept coming damaged: given up on, and the next read works",
			With([](sim::Faults& f) {
				f.damageBlock = 2;
				f.damageEveryTime = true;
			}),
			[&] {
				fe.Select({"PIC"});
				fe.ScriptSaveTarget(FrontEnd::SaveTarget{files.Path(), "pic.bin"});
				Run(kReceive);
				calc->SetFaults({});
				Run(kReadDir);
			},
			{"Error transferring file!\nPIC into " + files.File("pic.bin")
				+ ": what the calculator sent kept arriving damaged.\nWhat arrived is kept in " + files.File("pic.bin")
				+ ".partial."},
			[&] {
				std::vector<std::string> names = fe.RowNames();
				EXPECT_NE(std::find(names.begin(), names.end(), "HELLO"), names.end()) << "the next listing came";
			}},
		{"a server gone silent after the I: told, after a bounded number of tries",
			With([](sim::Faults& f) { f.silentAfterInit = true; }), [&] { Run(kReadDir); },
			{"Can't read directory.\nMake sure the calc's Kermit server is running."},
			[&] { EXPECT_EQ(PacketsTaken(*calc, 'G') - gBefore, Timing::kKermitTries); }},
		{"cd whose answer was lost: the calculator's path read again, and it did enter",
			With([](sim::Faults& f) { f.loseReply = 1; }),
			[&] {
				fe.Select({"DEV"});
				Run(kInvoke);
			},
			{},
			[&] {
				EXPECT_EQ(calc->CurrentPath(), "HOME/DEV");
				std::vector<std::string> names = fe.RowNames();
				EXPECT_NE(std::find(names.begin(), names.end(), "TODO"), names.end());
				EXPECT_EQ(PacketsTaken(*calc, 'C') - cBefore, 1) << "a host command goes once";
			}},
		{"a delete whose PURGE lost its answer: the listing says it went",
			With([](sim::Faults& f) { f.loseReply = 2; }),
			[&] {
				fe.Select({"NOTE"});
				fe.ScriptAsk(0);
				Run(kDelete);
			},
			{},
			[&] {
				EXPECT_FALSE(calc->Variable("HOME/NOTE"));
				std::vector<std::string> names = fe.RowNames();
				EXPECT_EQ(std::find(names.begin(), names.end(), "NOTE"), names.end());
				EXPECT_EQ(PacketsTaken(*calc, 'C') - cBefore, 2) << "the name, then PURGE, each once";
			}},
		{"a command whose answer was lost: where the calculator stands, read again",
			With([](sim::Faults& f) { f.loseReply = 1; }),
			[&] {
				fe.ScriptText("DEV");
				Run(kExecute);
			},
			{"Command execution failed!\nThe calculator's answer was lost; it stands in HOME/DEV."},
			[&] { EXPECT_EQ(PacketsTaken(*calc, 'C') - cBefore, 1); }},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		app.reset();
		if (calc)
			calc->Stop();
		ASSERT_NO_FATAL_FAILURE(StartCalculator(Hp48()));
		StartApp([](Settings& s) { s.fProtocol = ServerProtocol::Kermit; });
		Run(kReadDir);
		calc->SetFaults(row.faults);
		gBefore = PacketsTaken(*calc, 'G');
		cBefore = PacketsTaken(*calc, 'C');
		fe.ClearRecord();
		row.act();
		std::vector<RecordingFrontEnd::Event> alerts = fe.EventsOf(Kind::Alert);
		std::vector<std::string> texts;
		for (const RecordingFrontEnd::Event& alert : alerts)
			texts.push_back(alert.text);
		EXPECT_EQ(texts, row.alerts);
		if (row.check)
			row.check();
	}
}

// A parity set here that the calculator does not use (the virtual HP 48
// uses none, as a calculator does unless its IOPAR says otherwise): the
// alert says so, and a receive whose packets this side kept asking for
// again never says the calculator refused them.
TEST_F(AppTest, AParityTheCalculatorDoesNotUseIsNamedInTheAlert)
{
	const std::string kept = " parity set here: set the same parity on both sides (a calculator's is none unless its "
							 "IOPAR says otherwise).";
	struct Row {
		const char* what;
		LineParity parity;
		std::chrono::milliseconds idleNaks;  // the calculator's TIME
		bool ownPace;  // the program's clock at its own pace
		bool receive;  // PIC received, else the directory read
		std::string alert;  // the start of it
	} rows[] = {
		// Only the calculator's idle NAKs come back: at the program's own
		// pace they come many times over within the link's tries, however
		// busy the machine.
		{"even: nothing but the calculator's NAKs, of no parity", LineParity::Even, 1000ms, true, false,
			"Can't read directory.\nWhat came from the calculator does not have the even" + kept},
		// Space leaves the packets' characters as they are; the variable's
		// bytes of 0x80 and up arrive changed, and each packet is asked for
		// again.
		{"space: PIC's packets asked for again", LineParity::Space, 6000ms, false, true,
			"Error transferring file!\nPIC into "},
		{"even: not even an idle NAK", LineParity::Even, 94000ms, false, false,
			"Can't read directory.\nMake sure the calc's Kermit server is running.\nIf it is, check the parity: even "
			"is set here, and a calculator's is none unless its IOPAR says otherwise."},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		app.reset();
		if (calc)
			calc->Stop();
		sim::Options options = Hp48();
		options.kermitTime = row.idleNaks;
		ASSERT_NO_FATAL_FAILURE(StartCalculator(options));
		Clock::SetSpeedup(row.ownPace ? 1 : 10);
		StartApp([&row](Settings& s) {
			s.fProtocol = ServerProtocol::Kermit;
			s.fParity = row.parity;
			s.fReadStart = false;
		});
		if (row.receive)
			Run(kReadDir);  // with space, the listing goes
		fe.ClearRecord();
		if (row.receive) {
			fe.Select({"PIC"});
			fe.ScriptSaveTarget(FrontEnd::SaveTarget{files.Path(), "PIC.bin"});
			Run(kReceive);
		} else {
			Run(kReadDir);
		}
		std::vector<std::string> alerts = fe.AlertLines();
		ASSERT_EQ(alerts.size(), 1u);
		EXPECT_EQ(alerts[0].rfind(row.alert, 0), 0u) << alerts[0];
		if (row.receive) {
			EXPECT_NE(alerts[0].find(": what the calculator sent does not have the space parity set here; set the same "
									 "parity on both sides."),
				std::string::npos)
				<< alerts[0];
		}
		EXPECT_EQ(alerts[0].find("refus"), std::string::npos) << alerts[0];
	}
}
