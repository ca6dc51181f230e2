// SPDX-License-Identifier: GPL-3.0-or-later
// The program as a user meets it: the real application on the Qt windows,
// talking to the virtual calculator through the "simulator" device.
#include "desktop/HPApp.h"
#include "desktop/Messages.h"
#include "desktop/RowOrder.h"
#include "jobs/Jobs.h"
#include "platform/Clock.h"
#include "settings/Settings.h"
#include "sim/DemoObjects.h"
#include "sim/VirtualCalculator.h"
#include "tests/support/DeviceHolder.h"
#include "tests/support/Rows.h"
#include "tests/ui/UiSupport.h"
#include "ui/DirModel.h"
#include "ui/ExecuteWindow.h"
#include "ui/HPWindow.h"
#include "ui/InfoWindow.h"
#include "ui/LookWindow.h"
#include "ui/PrefWindow.h"
#include "ui/QtFrontEnd.h"
#include "ui/RomAbortQuestion.h"
#include "ui/XferWindow.h"

#include <QAction>
#include <QComboBox>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <unistd.h>

namespace {

using namespace uitest;

const std::string kAlphaDelta = "\x8C\x9B";  // shown as αΔ
const char* kPortAlert = "Could not talk to selected serial port";

sim::Memory TestMemory()
{
	sim::Memory memory = sim::DefaultMemory();
	sim::Object named{kAlphaDelta, sim::kProgram, sim::Bytes(40, 0x5A), {}};
	memory.home.entries.push_back(named);
	return memory;
}

struct Program : ::testing::Test {
	void SetUp() override
	{
		App();
		// The program's pauses ten times shorter; the line keeps its speed.
		Clock::SetSpeedup(10);
		sim::Options options;
		options.memory = TestMemory();
		sim::RegisterSimulatorDevice(options);
		char pattern[] = "/tmp/quillon-program.XXXXXX";
		directory = mkdtemp(pattern);
	}
	void TearDown() override
	{
		if (frontEnd)
			frontEnd->Shutdown();
		app.reset();
		frontEnd.reset();
		sim::UnregisterSimulatorDevice();
		Clock::SetSpeedup(1);
		std::filesystem::remove_all(directory);
	}

	// The settings file says which device; `adjust` changes the rest.
	void Start(const std::string& device, std::function<void(Settings&)> adjust = {})
	{
		Settings settings(directory);
		settings.fDevName = device;
		settings.fReadStart = false;
		if (adjust)
			adjust(settings);
		ASSERT_TRUE(settings.Save());
		frontEnd = std::make_unique<QtFrontEnd>();
		HPApp::Options options;
		options.settingsDirectory = directory;
		app = std::make_unique<HPApp>(*frontEnd, options);
		frontEnd->SetApplication(app.get());
		app->Start();
	}

	bool Idle() { return WaitFor([&] { return app->WaitUntilIdle(std::chrono::milliseconds(0)); }, 60s); }
	HPWindow* Window() { return frontEnd->Window(); }
	// As the user does: once the menu item is there to be chosen (it is
	// not while a command runs).
	void Choose(uint32_t code)
	{
		EXPECT_TRUE(WaitFor([&] { return Window()->Action(code)->isEnabled(); })) << FourCCText(code);
		Window()->Action(code)->trigger();
	}
	std::shared_ptr<sim::VirtualCalculator> Calculator() { return sim::SimulatorInstance(); }

	std::vector<std::string> Names()
	{
		std::vector<std::string> names;
		for (size_t i = 0; i < Window()->Model()->Count(); i++)
			names.push_back(Window()->Model()->Item(int(i)).name);
		return names;
	}

	void Select(const std::string& name)
	{
		DirModel* model = Window()->Model();
		for (size_t i = 0; i < model->Count(); i++) {
			if (model->Item(int(i)).name == name) {
				Window()->List()->selectionModel()->select(model->index(int(i), 0),
					QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
				return;
			}
		}
		ADD_FAILURE() << "no row " << name;
	}

	void Drop(const std::vector<std::string>& paths)
	{
		QMimeData data;
		QList<QUrl> urls;
		for (const std::string& path : paths)
			urls.append(QUrl::fromLocalFile(QString::fromStdString(path)));
		data.setUrls(urls);
		QPoint at = Window()->rect().center();
		QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(Window(), &enter);
		QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(Window(), &dropped);
	}

	std::string File(const std::string& name, size_t size)
	{
		std::string path = directory + "/" + name;
		std::ofstream out(path, std::ios::binary);
		for (size_t i = 0; i < size; i++)
			out.put(char(i * 7));
		return path;
	}

	std::string directory;
	std::unique_ptr<QtFrontEnd> frontEnd;
	std::unique_ptr<HPApp> app;
};

TEST_F(Program, APortThatDoesNotOpenIsReportedFirstAndEveryCommandSaysSo)
{
	Start("ttyQUILLON9");
	QMessageBox* first = WaitForAlert();
	ASSERT_NE(first, nullptr);
	EXPECT_FALSE(Window()->isVisible()) << "the alert comes before the main window";
	AlertSeen opened = Answer("OK");
	EXPECT_EQ(opened.text.rfind("Can't open serial port!\n", 0), 0u) << opened.text;
	EXPECT_NE(opened.text.find("ttyQUILLON9"), std::string::npos) << "a line the user can act on";
	ASSERT_TRUE(Idle());
	EXPECT_TRUE(Window()->isVisible());

	// A row to invoke, as a read before the port went would have left.
	Window()->AddItem(RowOf("20\tDIR\tGAMES"));
	struct Row {
		const char* what;
		std::function<void()> act;
	};
	const Row rows[] = {
		{"Read dir", [&] { Choose(AppMessage::kReadDir); }},
		{"Send", [&] { Choose(AppMessage::kSend); }},
		{"Receive", [&] { Choose(AppMessage::kReceive); }},
		{"Execute command", [&] { Choose(AppMessage::kExecute); }},
		{"Previous directory", [&] { Choose(AppMessage::kParentDir); }},
		{"Delete", [&] { Choose(AppMessage::kDelete); }},
		{"Delete key", [&] { QTest::keyClick(Window()->List(), Qt::Key_Delete); }},
		{"double-click", [&] {
			 QPoint row = Window()->List()->visualRect(Window()->Model()->index(0, 0)).center();
			 QTest::mouseClick(Window()->List()->viewport(), Qt::LeftButton, {}, row);
			 QTest::mouseDClick(Window()->List()->viewport(), Qt::LeftButton, {}, row);
		 }},
		{"dropped file", [&] { Drop({File("dropped", 10)}); }},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		row.act();
		AlertSeen seen = Answer("OK");
		EXPECT_EQ(seen.text, kPortAlert);
		EXPECT_EQ(seen.title, "Quillon");
		EXPECT_TRUE(seen.warning);
		EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
		ASSERT_TRUE(Idle());
		EXPECT_EQ(WaitForAlert(kQuiet), nullptr) << "nothing else";
	}

	// Options still works, and Use with a working device enables it all.
	Choose(AppMessage::kOptions);
	auto* prefs = WaitForWindow<PrefWindow>();
	ASSERT_NE(prefs, nullptr);
	EXPECT_EQ(prefs->PortPopup()->currentText(), "ttyQUILLON9 (not present)");
	prefs->PortPopup()->setCurrentText(QString::fromUtf8("simulator \u2014 Virtual HP 49G"));
	prefs->UseButton()->click();
	ASSERT_TRUE(Idle());
	EXPECT_TRUE(app->PortOpen());
	Choose(AppMessage::kReadDir);
	ASSERT_TRUE(Idle());
	EXPECT_EQ(WaitForAlert(kQuiet), nullptr);
	EXPECT_GT(Window()->Model()->Count(), 10u);
}

// A first start, with no settings yet, tries the default port: no alert for
// a port the person never chose; the window opens with the list greyed and
// a line saying which port was tried and how to choose one.
TEST_F(Program, AFirstStartSaysInTheWindowWhichPortWasTriedAndHowToChooseOne)
{
	frontEnd = std::make_unique<QtFrontEnd>();
	HPApp::Options options;
	options.settingsDirectory = directory;
	app = std::make_unique<HPApp>(*frontEnd, options);
	frontEnd->SetApplication(app.get());
	app->Start();
	ASSERT_TRUE(Idle());
	EXPECT_EQ(WaitForAlert(kQuiet), nullptr) << "no alert";
	EXPECT_TRUE(Window()->isVisible());
	EXPECT_TRUE(Window()->ListGreyed());
	std::string line = Window()->StaleLine()->text().toStdString();
	EXPECT_TRUE(Window()->StaleLine()->isVisible());
	EXPECT_NE(line.find("serial1"), std::string::npos) << line;
	EXPECT_NE(line.find("Options"), std::string::npos) << line;
	EXPECT_NE(Window()->LinkLine()->text().indexOf("serial1"), -1);

	// A port chosen and used: the list is the calculator's, not greyed.
	Choose(AppMessage::kOptions);
	auto* prefs = WaitForWindow<PrefWindow>();
	ASSERT_NE(prefs, nullptr);
	prefs->PortPopup()->setCurrentText(QString::fromUtf8("simulator \u2014 Virtual HP 49G"));
	prefs->UseButton()->click();
	ASSERT_TRUE(Idle());
	EXPECT_EQ(WaitForAlert(kQuiet), nullptr);
	EXPECT_GT(Window()->Model()->Count(), 10u) << "read at once";
	EXPECT_FALSE(Window()->ListGreyed());
	EXPECT_EQ(Window()->LinkLine()->text().toStdString(), "Port: simulator \u00B7 XModem (XSERV) \u00B7 answering");
}

// Options › Use with another port: the old calculator's list and free
// memory go at once; the new one is read when it answers, and greyed with
// the reason when it does not. A calculator that stops answering greys the
// list and takes the free memory out of the title.
TEST_F(Program, AnotherPortOrASilentCalculatorNeverLeavesTheOldListAsIfItWereCurrent)
{
	Start(sim::kDeviceName);
	ASSERT_TRUE(Idle());
	Choose(AppMessage::kReadDir);
	ASSERT_TRUE(Idle());
	ASSERT_TRUE(Window()->windowTitle().endsWith(" bytes free"));

	// Noise where the listing should be: the read fails as with a
	// calculator that is not serving.
	sim::Faults noisy;
	noisy.noise = sim::Bytes(40, 0x55);
	noisy.noiseReplies = 1;
	Calculator()->SetFaults(noisy);
	Choose(AppMessage::kReadDir);
	AlertSeen told = Answer("I'll check.");
	ASSERT_TRUE(Idle());
	EXPECT_EQ(Window()->windowTitle(), "Quillon") << "no free memory that may no longer hold";
	EXPECT_TRUE(Window()->ListGreyed());
	EXPECT_NE(Window()->LinkLine()->text().indexOf("not answering"), -1);
	EXPECT_GT(Window()->Model()->Count(), 10u) << "the rows as last read stay, greyed";

	// Another port, where no server answers: nothing of the old calculator
	// stays.
	sim::RegisterTerminalSimulatorDevice();
	Choose(AppMessage::kOptions);
	auto* prefs = WaitForWindow<PrefWindow>();
	ASSERT_NE(prefs, nullptr);
	prefs->PortPopup()->setCurrentText(QString::fromUtf8("simulator-rom \u2014 Virtual HP 49G in terminal mode"));
	prefs->UseButton()->click();
	ASSERT_TRUE(Idle());
	EXPECT_EQ(Window()->Model()->Count(), 0u);
	EXPECT_EQ(Window()->windowTitle(), "Quillon");
	EXPECT_TRUE(Window()->ListGreyed());
	EXPECT_NE(Window()->StaleLine()->text().indexOf("does not answer on simulator-rom"), -1)
		<< Window()->StaleLine()->text().toStdString();
	sim::UnregisterTerminalSimulatorDevice();
}

// A calculator that answers again after it did not: the first command that
// goes through has the list read again, so it shows the calculator as it
// stands rather than greyed as it was.
TEST_F(Program, TheListIsReadAgainOnceTheCalculatorAnswersAgain)
{
	Start(sim::kDeviceName);
	ASSERT_TRUE(Idle());
	Choose(AppMessage::kReadDir);
	ASSERT_TRUE(Idle());
	const size_t served = Calculator()->Requests().size();
	sim::Faults silent;
	silent.silentAfter = 0;
	Calculator()->SetFaults(silent);
	Choose(AppMessage::kReadDir);
	Answer("I'll check.");
	ASSERT_TRUE(Idle());
	ASSERT_TRUE(Window()->ListGreyed());

	// A look goes through: the calculator answers again. (Once it has given
	// up the listing's exchange, which it ends only when its patience runs
	// out: till then it would take the look's command for the answer.)
	ASSERT_TRUE(Calculator()->WaitUntil([&] { return Calculator()->Requests().size() > served; }, 60s));
	Calculator()->SetFaults(sim::Faults());
	size_t before = Calculator()->Requests().size();
	Select("NOTE");
	Choose(AppMessage::kLook);
	ASSERT_NE(WaitForWindow<LookWindow>(), nullptr);
	ASSERT_TRUE(WaitFor([&] { return !Window()->ListGreyed(); }));
	ASSERT_TRUE(Idle());
	EXPECT_TRUE(Window()->StaleLine()->isHidden());
	EXPECT_TRUE(Window()->windowTitle().endsWith(" bytes free")) << Window()->windowTitle().toStdString();
	std::vector<sim::Request> requests = Calculator()->Requests();
	std::string letters;
	for (size_t i = before; i < requests.size(); i++)
		letters += requests[i].letter;
	EXPECT_EQ(letters.substr(letters.size() - 2), "LM") << letters << ": the look, then the list read again";
	EXPECT_NE(letters.find('G'), std::string::npos) << letters;
}

// Each new look window stands a step down and right of the last, from the
// place it was given: a window manager that moves a window by its frame
// does not make the next one land on the first.
TEST_F(Program, EachNewLookStandsAStepFromTheLastWhereverItsFrameMovedIt)
{
	Start(sim::kDeviceName);
	ASSERT_TRUE(Idle());
	Choose(AppMessage::kReadDir);
	ASSERT_TRUE(Idle());
	auto look = [&](const std::string& name) -> LookWindow* {
		Select(name);
		Choose(AppMessage::kLook);
		LookWindow* found = nullptr;
		WaitFor([&] {
			for (LookWindow* window : Visible<LookWindow>()) {
				if (window->windowTitle() == QString::fromStdString(name))
					found = window;
			}
			return found != nullptr;
		});
		EXPECT_TRUE(Idle());
		return found;
	};
	const QPoint first = Window()->frameGeometry().topLeft() + QPoint(30, 30);
	const QPoint step(LookWindow::kCascadeStep, LookWindow::kCascadeStep);
	LookWindow* note = look("NOTE");
	ASSERT_NE(note, nullptr);
	EXPECT_EQ(note->pos(), first);
	// As a window manager does when it frames it.
	note->move(note->pos() + QPoint(4, 23));
	LookWindow* hello = look("HELLO");
	ASSERT_NE(hello, nullptr);
	EXPECT_EQ(hello->pos(), first + step);
	hello->move(hello->pos() + QPoint(4, 23));
	LookWindow* pic = look("PIC");
	ASSERT_NE(pic, nullptr);
	EXPECT_EQ(pic->pos(), first + 2 * step);
}

TEST_F(Program, AProgramThatOpensThePortToReadItIsNamedAtTheNextCommand)
{
	// Only root may open a port another program holds exclusively; a reader
	// that opened it before is the command line's test.
	if (::geteuid() != 0)
		GTEST_SKIP() << "needs root: the system keeps everyone else out of a port held exclusively";
	Start(sim::kDeviceName);
	ASSERT_TRUE(Idle());
	EXPECT_EQ(WaitForAlert(kQuiet), nullptr) << "the calculator's own side of the line is no other program";

	DeviceHolder reader(Calculator()->SlavePath(), DeviceHolder::Kind::Reader);
	Choose(AppMessage::kReadDir);
	AlertSeen seen = Answer("OK");
	EXPECT_TRUE(seen.warning);
	EXPECT_NE(seen.text.find("is open in another program too: sleep (process " + std::to_string(reader.Pid()) + ")."),
		std::string::npos) << seen.text;
	ASSERT_TRUE(Idle());
	EXPECT_GT(Window()->Model()->Count(), 10u) << "the command went on: this reader takes no bytes";
	EXPECT_EQ(WaitForAlert(kQuiet), nullptr);

	Choose(AppMessage::kReadDir);
	ASSERT_TRUE(Idle());
	EXPECT_EQ(WaitForAlert(kQuiet), nullptr) << "told once while the port stays open";
}

TEST_F(Program, UpgradeROMAsksForTerminalModeBeforeThePortTest)
{
	Start("ttyQUILLON9");
	Answer("OK");
	ASSERT_TRUE(Idle());

	Choose(AppMessage::kUpgrade);
	AlertSeen prompt = Answer("Cancel");
	EXPECT_EQ(prompt.text, "Make sure the calc is in terminal mode\nand press the OK button");
	EXPECT_EQ(prompt.title, "Quillon");
	EXPECT_EQ(prompt.buttons, (std::vector<std::string>{"OK", "Cancel"}));
	EXPECT_FALSE(prompt.warning);
	ASSERT_TRUE(Idle());
	EXPECT_EQ(WaitForAlert(kQuiet), nullptr) << "after Cancel nothing follows";

	Choose(AppMessage::kUpgrade);
	EXPECT_EQ(Answer("OK").text, "Make sure the calc is in terminal mode\nand press the OK button");
	EXPECT_EQ(Answer("OK").text, kPortAlert);
	ASSERT_TRUE(Idle());
}

// As in the demo: the terminal-mode calculator takes one upload after
// another, as a real one put back into terminal mode does.
TEST_F(Program, TwoROMUploadsInOneRunBothGoThrough)
{
	sim::RegisterTerminalSimulatorDevice();
	std::string rom = directory + "/demo.flash";
	{
		sim::Bytes data = sim::DemoRom();
		std::ofstream out(rom, std::ios::binary);
		out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
	}
	Start(sim::kTerminalDeviceName);
	ASSERT_TRUE(Idle());
	for (int upload = 1; upload <= 2; upload++) {
		SCOPED_TRACE("upload " + std::to_string(upload));
		Choose(AppMessage::kUpgrade);
		EXPECT_EQ(Answer("OK").text, "Make sure the calc is in terminal mode\nand press the OK button");
		QFileDialog* dialog = WaitForWindow<QFileDialog>();
		ASSERT_NE(dialog, nullptr);
		// As the user does: the folder, the name typed, Open.
		dialog->setDirectory(QString::fromStdString(directory));
		auto* typed = dialog->findChild<QLineEdit*>("fileNameEdit");
		ASSERT_NE(typed, nullptr);
		typed->setText("demo.flash");
		QPushButton* open = dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open);
		ASSERT_TRUE(WaitFor([&] { return open->isEnabled(); }));
		open->click();
		ASSERT_NE(WaitForWindow<XferWindow>(), nullptr);
		ASSERT_TRUE(WaitFor([] { return Visible<XferWindow>().isEmpty(); }, 120s)) << "the upload ends";
		AlertSeen done = Answer("Cool!");
		EXPECT_EQ(done.text, Jobs::kRomDone) << "done, and what to do next on the calculator";
		EXPECT_FALSE(done.warning);
		ASSERT_TRUE(Idle());
		QMessageBox* alert = WaitForAlert(kQuiet);
		EXPECT_EQ(alert, nullptr) << (alert ? alert->text().toStdString() : "");
		std::vector<sim::Transfer> parts = sim::SimulatorInstance(sim::kTerminalDeviceName)->Received();
		ASSERT_EQ(parts.size(), size_t(2 * upload));
		for (const sim::Transfer& part : parts)
			EXPECT_EQ(part.outcome, sim::Outcome::Done) << part.name;
	}
	frontEnd->Shutdown();
	app.reset();
	sim::UnregisterTerminalSimulatorDevice();
}

// Abort during a ROM upload: once the calculator takes the new ROM,
// stopping leaves it with none, so the program asks first; Escape goes on.
// The end says it is done, or that the person stopped it, and the title
// tells no free memory of the calculator as it was.
TEST_F(Program, AbortDuringAROMUploadAsksFirstAndTheEndSaysWhatCameOfIt)
{
	sim::RegisterTerminalSimulatorDevice();
	std::string rom = directory + "/demo.flash";
	{
		sim::Bytes data = sim::DemoRom();
		std::ofstream out(rom, std::ios::binary);
		out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
	}
	Start(sim::kTerminalDeviceName);
	ASSERT_TRUE(Idle());
	Window()->setWindowTitle("Quillon: 1234 bytes free");
	// Each upload's first part (SYSTEM, six blocks) is held before the
	// calculator's answer to block 2 until the computer speaks or the test
	// lets it go: the question comes, and is answered, within the part.
	std::shared_ptr<sim::VirtualCalculator> calculator = sim::SimulatorInstance(sim::kTerminalDeviceName);
	ASSERT_NE(calculator, nullptr);
	auto upload = [&] {
		sim::Faults held;
		held.holdBlock = 2;
		calculator->SetFaults(held);
		Choose(AppMessage::kUpgrade);
		Answer("OK");
		QFileDialog* dialog = WaitForWindow<QFileDialog>();
		EXPECT_NE(dialog, nullptr);
		if (dialog == nullptr)
			return static_cast<XferWindow*>(nullptr);
		dialog->setDirectory(QString::fromStdString(directory));
		dialog->findChild<QLineEdit*>("fileNameEdit")->setText("demo.flash");
		QPushButton* open = dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open);
		EXPECT_TRUE(WaitFor([&] { return open->isEnabled(); }));
		open->click();
		XferWindow* window = WaitForWindow<XferWindow>();
		EXPECT_NE(window, nullptr);
		// Until the calculator asks, Abort would stop at once; ask once it takes a part.
		EXPECT_TRUE(WaitFor([&] {
			return Visible<XferWindow>().isEmpty() || (window->CurrentBar()->value() > 0 && calculator->Holds() == 1);
		}, 60s));
		return Visible<XferWindow>().isEmpty() ? nullptr : window;
	};

	// Continue, here by Escape: the upload goes on to its end.
	QPointer<XferWindow> window = upload();
	ASSERT_NE(window, nullptr);
	EXPECT_FALSE(Window()->Action(AppMessage::kUpgrade)->isEnabled()) << "no second upload meanwhile";
	window->AbortButton()->click();
	QMessageBox* question = WaitForAlert();
	ASSERT_NE(question, nullptr);
	AlertSeen asked = Describe(question);
	EXPECT_EQ(asked.text, kRomAbortQuestion);
	EXPECT_NE(asked.text.find("needs a new upload"), std::string::npos);
	std::vector<std::string> buttons = asked.buttons;
	std::sort(buttons.begin(), buttons.end());
	EXPECT_EQ(buttons, (std::vector<std::string>{"Abort", "Continue"}));
	EXPECT_EQ(question->parentWidget(), window.data()) << "on top of the window it is about";
	QTest::keyClick(question, Qt::Key_Escape);
	ASSERT_TRUE(WaitFor([] { return Visible<QMessageBox>().isEmpty(); }));
	EXPECT_TRUE(window) << "Escape goes on";
	calculator->Release();
	ASSERT_TRUE(WaitFor([] { return Visible<XferWindow>().isEmpty(); }, 120s)) << "the upload ends";
	AlertSeen done = Answer("Cool!");
	EXPECT_EQ(done.text, Jobs::kRomDone);
	ASSERT_TRUE(Idle());
	EXPECT_EQ(Window()->windowTitle(), "Quillon");
	for (const sim::Transfer& part : sim::SimulatorInstance(sim::kTerminalDeviceName)->Received())
		EXPECT_EQ(part.outcome, sim::Outcome::Done) << part.name;
	EXPECT_TRUE(Window()->Action(AppMessage::kUpgrade)->isEnabled());

	// Abort: stopped, and the alert says plainly what that leaves.
	window = upload();
	ASSERT_NE(window, nullptr);
	window->AbortButton()->click();
	question = WaitForAlert();
	ASSERT_NE(question, nullptr);
	ASSERT_TRUE(Press(question, "Abort"));
	AlertSeen stopped = Answer("OK");
	EXPECT_EQ(stopped.text,
		"ROM upgrade stopped.\nThe calculator now has no complete ROM: upload one again before you use it.");
	ASSERT_TRUE(Idle());
	EXPECT_EQ(WaitForAlert(kQuiet), nullptr) << "no error on top";
	EXPECT_TRUE(Visible<XferWindow>().isEmpty());
	frontEnd->Shutdown();
	app.reset();
	sim::UnregisterTerminalSimulatorDevice();
}

// While a command runs the others are off, so nothing waits unseen behind
// it; its progress window stays above the main window; they come back
// when it ends. A double-click looks at a variable, as a file manager opens
// a file.
TEST_F(Program, WhileALookRunsTheCommandsAreOffAndADoubleClickLooks)
{
	Start(sim::kDeviceName);
	ASSERT_TRUE(Idle());
	Choose(AppMessage::kReadDir);
	ASSERT_TRUE(Idle());
	Select("NOTE");
	QModelIndex note = Window()->List()->selectionModel()->selectedRows().front();
	QPoint at = Window()->List()->visualRect(note).center();
	QTest::mouseClick(Window()->List()->viewport(), Qt::LeftButton, {}, at);
	QTest::mouseDClick(Window()->List()->viewport(), Qt::LeftButton, {}, at);
	XferWindow* progress = WaitForWindow<XferWindow>();
	ASSERT_NE(progress, nullptr);
	EXPECT_EQ(progress->windowTitle(), "Looking at variables");
	EXPECT_EQ(progress->windowHandle()->transientParent(), Window()->windowHandle()) << "kept above the main window";
	for (uint32_t code : {AppMessage::kLook, AppMessage::kReceive, AppMessage::kReadDir, AppMessage::kSend,
			 AppMessage::kDelete, AppMessage::kOptions}) {
		EXPECT_FALSE(Window()->Action(code)->isEnabled()) << FourCCText(code);
	}
	size_t requests = Calculator()->Requests().size();
	QTest::keyClick(Window()->List(), Qt::Key_L, Qt::ControlModifier);
	QTest::keyClick(Window()->List(), Qt::Key_Space);
	ASSERT_TRUE(WaitFor([] { return !Visible<LookWindow>().isEmpty(); }));
	EXPECT_EQ(Visible<LookWindow>().front()->windowTitle(), "NOTE");
	ASSERT_TRUE(Idle());
	for (uint32_t code : {AppMessage::kLook, AppMessage::kReceive, AppMessage::kReadDir, AppMessage::kOptions})
		EXPECT_TRUE(Window()->Action(code)->isEnabled()) << FourCCText(code);
	Spin(kQuiet);
	EXPECT_EQ(Visible<LookWindow>().size(), 1) << "the keys pressed meanwhile were not kept for later";
	EXPECT_EQ(Calculator()->Requests().size(), requests + 1) << "one look";
}

// A row dragged out to a file manager: the data names a file that the
// variable is received into, and whoever reads the data gets it once it is
// there. And the window opens where it was when the program last ended.
TEST_F(Program, ARowDraggedOutArrivesAsAFileAndTheWindowKeepsItsPlace)
{
	Start(sim::kDeviceName);
	ASSERT_TRUE(Idle());
	Choose(AppMessage::kReadDir);
	ASSERT_TRUE(Idle());
	Select("HELLO");
	std::unique_ptr<QMimeData> data(Window()->DragData());
	ASSERT_NE(data, nullptr);
	QList<QUrl> urls = data->urls();  // as a drop target asks: waits for the file
	ASSERT_EQ(urls.size(), 1);
	ASSERT_TRUE(urls[0].isLocalFile());
	std::string file = urls[0].toLocalFile().toStdString();
	EXPECT_EQ(std::filesystem::path(file).filename(), "HELLO");
	ASSERT_TRUE(std::filesystem::exists(file)) << file;
	std::ifstream in(file, std::ios::binary);
	std::string bytes((std::istreambuf_iterator<char>(in)), {});
	EXPECT_EQ(bytes.rfind("HPHP49-", 0), 0u) << "the variable, as a receive writes it";
	ASSERT_TRUE(Idle());
	EXPECT_EQ(WaitForAlert(kQuiet), nullptr);

	QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
	Window()->setGeometry(screen.x() + 60, screen.y() + 50, 530, 470);
	QSize size = Window()->size();
	Choose(AppMessage::kQuit);
	ASSERT_TRUE(WaitFor([&] { return app->HasQuit(); })) << "nothing ran: no question";
	frontEnd->Shutdown();
	app.reset();
	frontEnd.reset();
	EXPECT_FALSE(std::filesystem::exists(file)) << "the dragged file's folder goes with the program";
	Settings kept(directory);
	ASSERT_TRUE(kept.Load());
	kept.fSaveExit = false;
	ASSERT_FALSE(kept.fWindowPlace.empty());
	std::string place = kept.fWindowPlace;

	Start(sim::kDeviceName, [place](Settings& s) { s.fWindowPlace = place; });
	ASSERT_TRUE(Idle());
	EXPECT_EQ(Window()->size(), size);
}

TEST_F(Program, TwoOptionsOpenTwoPreferencesWindowsOnTheOneSettingsObject)
{
	Start(sim::kDeviceName);
	ASSERT_TRUE(Idle());
	Choose(AppMessage::kOptions);
	Choose(AppMessage::kOptions);
	ASSERT_TRUE(WaitFor([] { return Visible<PrefWindow>().size() == 2; }));
	QList<PrefWindow*> windows = Visible<PrefWindow>();
	windows[0]->SpeedPopup()->setCurrentText("2400 bps");
	windows[0]->UseButton()->click();
	ASSERT_TRUE(Idle());
	EXPECT_EQ(app->CurrentSettings().Snapshot().fDataRate, kBps2400);
	EXPECT_TRUE(app->PortOpen()) << "the port opened again at the new speed";
	windows[1]->SpeedPopup()->setCurrentText("1200 bps");
	windows[1]->CancelButton()->click();
	ASSERT_TRUE(Idle());
	EXPECT_EQ(app->CurrentSettings().Snapshot().fDataRate, kBps2400);
	EXPECT_TRUE(Visible<PrefWindow>().isEmpty());
}

// The close box and File › Quit end the program at once when nothing runs:
// nothing would be lost, so nothing is asked (the question while a command
// runs is AQuitRequestWaitsBehindTheDirectoryReadInHand's).
TEST_F(Program, TheCloseBoxAndTheMenuQuitAtOnceWhenNothingRuns)
{
	for (bool closeBox : {true, false}) {
		SCOPED_TRACE(closeBox ? "close box" : "File, Quit");
		Start(sim::kDeviceName);
		ASSERT_TRUE(Idle());
		if (closeBox)
			Window()->close();
		else
			Choose(AppMessage::kQuit);
		EXPECT_TRUE(WaitFor([&] { return app->HasQuit() && !Window()->isVisible(); }));
		EXPECT_EQ(WaitForAlert(kQuiet), nullptr);
		frontEnd->Shutdown();
		app.reset();
		frontEnd.reset();
	}
}

TEST_F(Program, EscapeAndTheCloseBoxAnswerEachQuestionWithTheButtonThatChangesNothing)
{
	Start(sim::kDeviceName, [](Settings& s) {
		s.fReadStart = true;
		s.fAskDel = true;
	});
	ASSERT_TRUE(WaitFor([&] { return Window()->windowTitle().endsWith(" bytes free"); }, 60s));
	ASSERT_TRUE(Idle());
	struct Row {
		const char* what;
		std::function<void()> ask;
		const char* text;
		std::function<void()> nothingChanged;
	};
	const Row rows[] = {
		{"quit", [&] {
			 // As the window posts it while a command runs.
			 Message busy(AppMessage::kQuit);
			 busy.AddInt32("busy", 1);
			 app->PostMessage(busy);
		 }, "Do you really want to quit?",
			[&] {
				EXPECT_FALSE(app->HasQuit());
				EXPECT_TRUE(Window()->isVisible());
			}},
		{"delete",
			[&] {
				Select("HELLO");
				Choose(AppMessage::kDelete);
			},
			"Do you really want to delete the selected file?",
			[&] {
				EXPECT_TRUE(Calculator()->Variable("HELLO").has_value());
				EXPECT_TRUE(Calculator()->Executed().empty());
			}},
		{"terminal-mode prompt", [&] { Choose(AppMessage::kUpgrade); },
			"Make sure the calc is in terminal mode\nand press the OK button",
			[&] { EXPECT_TRUE(Visible<QFileDialog>().isEmpty()) << "no ROM file asked for"; }},
	};
	for (const Row& row : rows) {
		for (bool escape : {true, false}) {
			SCOPED_TRACE(std::string(row.what) + (escape ? ", Escape" : ", close box"));
			row.ask();
			QPointer<QMessageBox> box = WaitForAlert();
			ASSERT_NE(box, nullptr);
			EXPECT_EQ(box->text().toStdString(), row.text);
			if (escape)
				QTest::keyClick(box.data(), Qt::Key_Escape);
			else
				box->close();
			EXPECT_TRUE(WaitFor([&] { return box.isNull() || !box->isVisible(); })) << "the question goes";
			ASSERT_TRUE(Idle());
			EXPECT_EQ(WaitForAlert(kQuiet), nullptr) << "nothing follows";
			row.nothingChanged();
		}
	}
}

TEST_F(Program, AQuitRequestWaitsBehindTheDirectoryReadInHand)
{
	Start(sim::kDeviceName);
	ASSERT_TRUE(Idle());
	Choose(AppMessage::kReadDir);
	ASSERT_TRUE(WaitFor([&] { return Window()->ActivityLine()->text().startsWith("Reading remote directory"); }))
		<< "the read is under way";
	Window()->close();
	QMessageBox* question = WaitForAlert();
	ASSERT_NE(question, nullptr);
	EXPECT_EQ(Window()->ActivityLine()->text(), "") << "asked only once the read is done";
	EXPECT_GT(Window()->Model()->Count(), 10u);
	Answer("Not now.");
	ASSERT_TRUE(Idle());
	EXPECT_FALSE(app->HasQuit());
}

TEST_F(Program, ADirectoryReadOnStartShowsTheRowsAndTheFreeMemory)
{
	Start(sim::kDeviceName, [](Settings& s) { s.fReadStart = true; });
	ASSERT_TRUE(WaitFor([&] { return Window()->windowTitle().endsWith(" bytes free"); }, 60s));
	ASSERT_TRUE(Idle());
	EXPECT_EQ(Window()->windowTitle().toStdString(),
		"Quillon: " + std::to_string(Calculator()->FreeMemory()) + " bytes free");
	std::vector<std::string> expected;
	for (const sim::Object& object : Calculator()->MemoryState().home.entries)
		expected.push_back(object.name);
	std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
		return CompareRows(RowOf("0 PRG " + a), RowOf("0 PRG " + b), 0) < 0;
	});
	EXPECT_EQ(Names(), expected) << "sorted by name";
	EXPECT_EQ(WaitForAlert(kQuiet), nullptr);
}

TEST_F(Program, ThePathShowsWhereTheListIsAndLeavingSelectsTheDirectoryLeft)
{
	Start(sim::kDeviceName, [](Settings& s) { s.fReadStart = true; });
	ASSERT_TRUE(WaitFor([&] { return Window()->windowTitle().endsWith(" bytes free"); }, 60s));
	ASSERT_TRUE(Idle());
	auto selected = [&] {
		std::vector<std::string> names;
		for (const DirEntry& item : Window()->SelectedItems())
			names.push_back(item.name);
		return names;
	};
	struct Step {
		const char* what;
		std::function<void()> act;
		const char* path;
		std::vector<std::string> selection;
	};
	const Step steps[] = {
		{"the first read", [] {}, "HOME", {}},
		{"into GAMES",
			[&] {
				Select("GAMES");
				QTest::keyClick(Window()->List(), Qt::Key_Return);
			},
			"HOME/GAMES", {}},
		{"into SAVES",
			[&] {
				Select("SAVES");
				QTest::keyClick(Window()->List(), Qt::Key_Return);
			},
			"HOME/GAMES/SAVES", {}},
		{"back up", [&] { Choose(AppMessage::kParentDir); }, "HOME/GAMES", {"SAVES"}},
		{"back up again", [&] { Choose(AppMessage::kParentDir); }, "HOME", {"GAMES"}},
		{"up from HOME stays", [&] { Choose(AppMessage::kParentDir); }, "HOME", {}},
	};
	for (const Step& step : steps) {
		SCOPED_TRACE(step.what);
		step.act();
		ASSERT_TRUE(Idle());
		EXPECT_EQ(Window()->PathLine()->text().toStdString(), step.path);
		EXPECT_EQ(Calculator()->CurrentPath(), step.path) << "where the calculator is";
		EXPECT_EQ(selected(), step.selection);
		if (!step.selection.empty()) {
			QModelIndex current = Window()->List()->currentIndex();
			EXPECT_EQ(Window()->Model()->Item(current.row()).name, step.selection.front()) << "and the current row";
		}
		QLabel* path = Window()->PathLine();
		EXPECT_GE(path->contentsRect().height(), QFontMetrics(path->font()).height()) << "a whole line";
		EXPECT_LT(path->geometry().bottom(), Window()->List()->geometry().top()) << "above the list";
	}
	EXPECT_EQ(Window()->windowTitle().toStdString(),
		"Quillon: " + std::to_string(Calculator()->FreeMemory()) + " bytes free") << "the title as it was";
}

TEST_F(Program, ANameInTheCalculatorsCharactersIsShownAndDeletedByItsOwnBytes)
{
	Start(sim::kDeviceName, [](Settings& s) {
		s.fReadStart = true;
		s.fAskDel = true;
	});
	ASSERT_TRUE(WaitFor([&] { return Window()->windowTitle().endsWith(" bytes free"); }, 60s));
	ASSERT_TRUE(Idle());
	Select(kAlphaDelta);
	QModelIndex row = Window()->List()->selectionModel()->selectedRows().front();
	EXPECT_EQ(row.data().toString(), QString::fromUtf8("\u03B1\u0394"));

	QTest::keyClick(Window()->List(), Qt::Key_Delete);
	AlertSeen question = Answer("Yes");
	EXPECT_EQ(question.text, "Do you really want to delete the selected file?");
	EXPECT_EQ(question.buttons, (std::vector<std::string>{"Yes", "No"}));
	ASSERT_TRUE(Idle());
	EXPECT_EQ(WaitForAlert(kQuiet), nullptr);
	EXPECT_FALSE(Calculator()->Variable(kAlphaDelta)) << "the calculator found it by its bytes";
	bool quoted = false;
	for (const sim::Request& request : Calculator()->Requests())
		quoted = quoted || (request.letter == 'E' && request.text == "'" + kAlphaDelta + "'");
	EXPECT_TRUE(quoted);
	std::vector<std::string> names = Names();
	EXPECT_EQ(std::find(names.begin(), names.end(), kAlphaDelta), names.end()) << "read again after the delete";
}

TEST_F(Program, ADroppedFileIsSentWithItsProgressWindowAndAClosedWindowStopsTheNext)
{
	Start(sim::kDeviceName, [](Settings& s) { s.fReadXfer = false; });
	ASSERT_TRUE(Idle());
	Drop({File("SMALL", 300)});
	XferWindow* window = WaitForWindow<XferWindow>();
	ASSERT_NE(window, nullptr);
	EXPECT_EQ(window->windowTitle(), "Uploading files");
	EXPECT_TRUE(WaitFor([&] { return window->TotalTrail()->text() == "1 of 1"; }));
	EXPECT_EQ(window->CurrentTrail()->text(), "SMALL");
	ASSERT_TRUE(Idle());
	// The job's close reaches the window through the event loop.
	EXPECT_TRUE(WaitFor([] { return Visible<XferWindow>().isEmpty(); })) << "the job closed it";
	EXPECT_EQ(WaitForAlert(kQuiet), nullptr);
	std::vector<sim::Transfer> received = Calculator()->Received();
	ASSERT_EQ(received.size(), 1u);
	EXPECT_EQ(received[0].name, "SMALL");

	// 8 KiB at 9600 bps take seconds: time to close the window mid-way.
	Drop({File("BIG1", 8192), File("BIG2", 100)});
	QPointer<XferWindow> second = WaitForWindow<XferWindow>();
	ASSERT_NE(second, nullptr);
	ASSERT_TRUE(WaitFor([&] { return second && second->CurrentLabel()->text().endsWith("/8192 bytes"); }));
	second->close();
	ASSERT_TRUE(Idle());
	EXPECT_EQ(WaitForAlert(kQuiet), nullptr) << "an abort ends a send without an alert";
	received = Calculator()->Received();
	ASSERT_EQ(received.size(), 2u) << "the second file is not sent";
	EXPECT_EQ(received[1].outcome, sim::Outcome::Cancelled);
}

TEST_F(Program, AProgramGoesToATextFileAndATextFileIsCompiledAfterOneQuestion)
{
	Start(sim::kDeviceName, [](Settings& s) { s.fReadXfer = false; });
	ASSERT_TRUE(Idle());
	Choose(AppMessage::kReadDir);
	ASSERT_TRUE(Idle());
	Select("HELLO");
	Choose(AppMessage::kReceiveText);
	// The published form, then UTF-8 as the panel's box asks.
	for (bool utf8 : {false, true}) {
		SCOPED_TRACE(utf8 ? "UTF-8" : "published");
		const QString name = utf8 ? "HELLO-utf8.txt" : "HELLO.txt";
		if (utf8)
			Choose(AppMessage::kReceiveText);
		QFileDialog* dialog = WaitForWindow<QFileDialog>();
		ASSERT_NE(dialog, nullptr);
		EXPECT_EQ(dialog->windowTitle(), "Receive as text");
		EXPECT_EQ(dialog->selectedFiles().value(0).section('/', -1), "HELLO.txt") << "the name preset";
		QCheckBox* box = dialog->findChild<QCheckBox*>("utf8");
		ASSERT_NE(box, nullptr);
		EXPECT_FALSE(box->isChecked()) << "the published form unless asked";
		box->setChecked(utf8);
		dialog->setDirectory(QString::fromStdString(directory));
		dialog->findChild<QLineEdit*>("fileNameEdit")->setText(name);
		QPushButton* save = dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save);
		ASSERT_NE(save, nullptr);
		ASSERT_TRUE(WaitFor([&] { return save->isEnabled(); }));
		save->click();
		ASSERT_TRUE(Idle());
		EXPECT_EQ(WaitForAlert(kQuiet), nullptr);
		std::ifstream in(directory + "/" + name.toStdString(), std::ios::binary);
		std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		EXPECT_EQ(text, utf8 ? "\u00AB 2. 'X' \"Hello\" \u00BB\n" : "%%HP: T(3)A(R)F(.);\n\\<< 2. 'X' \"Hello\" \\>>\n");
	}

	// Dropped back under another name: asked once, compiled, the answer kept.
	std::filesystem::copy_file(directory + "/HELLO.txt", directory + "/HI.txt");
	std::filesystem::copy_file(directory + "/HELLO.txt", directory + "/HI2.txt");
	Drop({directory + "/HI.txt"});
	AlertSeen question = Answer("&Compile");
	EXPECT_EQ(question.text.substr(0, 26), "Compile on the calculator?");
	// Alt+C and Alt+I answer it; the icon is a question's.
	EXPECT_EQ(question.buttons, (std::vector<std::string>{"&Compile", "Send as it &is", "Cancel"}));
	EXPECT_TRUE(question.question);
	ASSERT_TRUE(Idle());
	Drop({directory + "/HI2.txt"});
	ASSERT_TRUE(Idle());
	EXPECT_EQ(WaitForAlert(kQuiet), nullptr) << "no second question, no error";
	std::optional<sim::Object> hello = Calculator()->Variable("HELLO");
	for (const char* name : {"HI", "HI2"}) {
		std::optional<sim::Object> compiled = Calculator()->Variable(name);
		ASSERT_TRUE(compiled) << name;
		EXPECT_EQ(compiled->data, hello->data) << name;
	}
	EXPECT_FALSE(Calculator()->Variable("QTXT1"));
	EXPECT_EQ(app->CurrentSettings().Snapshot().fCompileText, std::optional<bool>(true));
}

// Looks at variables: Space on a row, the row's menu and the Commands menu
// receive each into memory and open a look window of its own.
TEST_F(Program, ALookAtAVariableShowsAPictureOrTextInAWindowOfItsOwn)
{
	Start(sim::kDeviceName);
	ASSERT_TRUE(Idle());
	Choose(AppMessage::kReadDir);
	ASSERT_TRUE(Idle());
	size_t files = std::distance(std::filesystem::directory_iterator(directory), {});

	auto lookWindow = [](const QString& title) -> LookWindow* {
		LookWindow* found = nullptr;
		WaitFor([&] {
			for (LookWindow* window : Visible<LookWindow>()) {
				if (window->windowTitle() == title)
					found = window;
			}
			return found != nullptr;
		});
		return found;
	};

	// Space on PIC's row.
	Select("PIC");
	QTest::keyClick(Window()->List(), Qt::Key_Space);
	XferWindow* progress = WaitForWindow<XferWindow>();
	ASSERT_NE(progress, nullptr);
	EXPECT_EQ(progress->windowTitle(), "Looking at variables");
	LookWindow* pic = lookWindow("PIC");
	ASSERT_NE(pic, nullptr);
	EXPECT_EQ(pic->Picture().size(), QSize(131, 64));
	EXPECT_TRUE(pic->Summary()->text().startsWith("Graphics object")) << pic->Summary()->text().toStdString();
	ASSERT_TRUE(Idle());

	// Look in NOTE's row menu.
	DirModel* model = Window()->Model();
	QModelIndex note;
	for (size_t i = 0; i < model->Count(); i++) {
		if (model->Item(int(i)).name == "NOTE")
			note = model->index(int(i), 0);
	}
	ASSERT_TRUE(note.isValid());
	emit Window()->List()->customContextMenuRequested(Window()->List()->visualRect(note).center());
	ASSERT_TRUE(WaitFor([&] { return Window()->OpenRowMenu() != nullptr; }));
	QAction* look = nullptr;
	for (QAction* action : Window()->OpenRowMenu()->actions()) {
		if (action == Window()->Action(AppMessage::kLook))
			look = action;
	}
	ASSERT_NE(look, nullptr) << "Look is in the row's menu";
	look->trigger();
	Window()->OpenRowMenu()->close();
	LookWindow* text = lookWindow("NOTE");
	ASSERT_NE(text, nullptr);
	auto* shown = text->findChild<QPlainTextEdit*>("text");
	ASSERT_NE(shown, nullptr);
	EXPECT_EQ(shown->toPlainText().toStdString(), "Buy batteries: 4 \u00D7 AAA");
	ASSERT_TRUE(Idle());

	// The Commands menu, and a look that fails: an alert, no window.
	sim::Faults faults;
	faults.cancelBlock = 1;
	Calculator()->SetFaults(faults);
	Select("HELLO");
	ASSERT_EQ(Window()->Action(AppMessage::kLook)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
	Choose(AppMessage::kLook);
	EXPECT_EQ(Answer("OK").text, "Can't look at HELLO: it did not arrive whole.");
	ASSERT_TRUE(Idle());
	EXPECT_EQ(Visible<LookWindow>().size(), 2) << "PIC and NOTE, nothing of HELLO";
	EXPECT_EQ(size_t(std::distance(std::filesystem::directory_iterator(directory), {})), files)
		<< "a look writes no file";

	// A program shows its text, as the calculator gives it.
	Calculator()->SetFaults(sim::Faults());
	Choose(AppMessage::kLook);
	LookWindow* program = lookWindow("HELLO");
	ASSERT_NE(program, nullptr);
	auto* programText = program->findChild<QPlainTextEdit*>("text");
	ASSERT_NE(programText, nullptr);
	EXPECT_EQ(programText->toPlainText().toStdString(), "\u00AB 2. 'X' \"Hello\" \u00BB");
	ASSERT_TRUE(Idle());
	EXPECT_EQ(WaitForAlert(kQuiet), nullptr);
	EXPECT_FALSE(Calculator()->Variable("QTXT1")) << "the text's temporary is gone";
	EXPECT_EQ(size_t(std::distance(std::filesystem::directory_iterator(directory), {})), files);
}

// A local file is looked at before it goes: the send panel says what the
// file in hand holds, and "Look at a file…" opens its look window.
TEST_F(Program, TheFilePanelsSayWhatAFileHoldsAndALookAtAFileOpensItsWindow)
{
	Start(sim::kDeviceName);
	ASSERT_TRUE(Idle());
	std::string object = directory + "/note.hp";
	{
		sim::Bytes bytes = sim::DefaultMemory().home.Find("NOTE")->data;
		std::ofstream out(object, std::ios::binary);
		out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
	}
	File("plain.txt", 20);
	{
		std::ofstream out(directory + "/prog.txt", std::ios::binary);
		out << "%%HP: T(3)A(R)F(.);\r\n\\<< 1 2 + \\>>\r\n";
	}

	struct Row {
		const char* what;
		uint32_t command;
	} rows[] = {
		{"the send panel", AppMessage::kSend},
		{"the look panel", AppMessage::kLookAtFile},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		Choose(row.command);
		QPointer<QFileDialog> dialog = WaitForWindow<QFileDialog>();
		ASSERT_NE(dialog, nullptr);
		auto* preview = dialog->findChild<QLabel*>("preview");
		ASSERT_NE(preview, nullptr);
		// As the user does: the folder, a name typed (or clicked).
		dialog->setDirectory(QString::fromStdString(directory));
		auto* typed = dialog->findChild<QLineEdit*>("fileNameEdit");
		ASSERT_NE(typed, nullptr);
		typed->setText("note.hp");
		EXPECT_TRUE(WaitFor([&] { return preview->text().startsWith("String: "); }))
			<< preview->text().toStdString();
		EXPECT_TRUE(preview->text().contains(" bytes, checksum #")) << preview->text().toStdString();
		typed->setText("plain.txt");
		EXPECT_TRUE(WaitFor([&] { return preview->text().startsWith("Not a calculator object"); }))
			<< preview->text().toStdString();
		EXPECT_TRUE(preview->isVisible());
		// A program's text, which a send compiles on the calculator.
		typed->setText("prog.txt");
		EXPECT_TRUE(WaitFor([&] { return preview->text().startsWith("A calculator text (%%HP: header): 9 characters"); }))
			<< preview->text().toStdString();
		if (row.command == AppMessage::kSend) {
			dialog->reject();
			continue;
		}
		QPushButton* openText = dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open);
		ASSERT_TRUE(WaitFor([&] { return openText->isEnabled(); }));
		openText->click();
		LookWindow* textWindow = WaitForWindow<LookWindow>();
		ASSERT_NE(textWindow, nullptr);
		auto* program = textWindow->findChild<QPlainTextEdit*>("text");
		ASSERT_NE(program, nullptr);
		EXPECT_EQ(program->toPlainText(), QString::fromUtf8("\u00AB 1 2 + \u00BB"));
		textWindow->close();
		ASSERT_TRUE(Idle());
		Choose(row.command);
		dialog = WaitForWindow<QFileDialog>();
		ASSERT_NE(dialog, nullptr);
		dialog->setDirectory(QString::fromStdString(directory));
		typed = dialog->findChild<QLineEdit*>("fileNameEdit");
		typed->setText("note.hp");
		QPushButton* open = dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open);
		ASSERT_TRUE(WaitFor([&] { return open->isEnabled(); }));
		open->click();
		LookWindow* window = WaitForWindow<LookWindow>();
		ASSERT_NE(window, nullptr);
		EXPECT_EQ(window->windowTitle(), "note.hp");
		auto* text = window->findChild<QPlainTextEdit*>("text");
		ASSERT_NE(text, nullptr);
		EXPECT_EQ(text->toPlainText().toStdString(), "Buy batteries: 4 \u00D7 AAA");
	}
	ASSERT_TRUE(Idle());
	EXPECT_TRUE(Calculator()->Received().empty()) << "nothing sent";
}

// Answers the folder panel titled `title` with `folder`, as the user does:
// the path typed, then the panel's button.
void ChooseFolderInPanel(const std::string& title, const std::string& folder)
{
	QFileDialog* dialog = WaitForWindow<QFileDialog>();
	ASSERT_NE(dialog, nullptr);
	EXPECT_EQ(dialog->windowTitle().toStdString(), title);
	auto* typed = dialog->findChild<QLineEdit*>("fileNameEdit");
	ASSERT_NE(typed, nullptr);
	typed->setText(QString::fromStdString(folder));
	QPushButton* choose = dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open);
	ASSERT_TRUE(WaitFor([&] { return choose->isEnabled(); }));
	choose->click();
}

TEST_F(Program, BackUpAndRestoreFromTheCommandsMenuWithAbortAndTheReplaceQuestion)
{
	sim::Memory demo = sim::DefaultMemory();
	sim::Memory memory = demo;
	memory.home.entries.clear();
	for (const char* name : {"HELLO", "NOTE", "UTILS"}) {
		for (const sim::Object& entry : demo.home.entries) {
			if (entry.name == name)
				memory.home.entries.push_back(entry);
		}
	}
	// A name in the calculator's own characters, before the long one.
	sim::Object arrow = memory.home.entries[0];
	arrow.name = kAlphaDelta;
	memory.home.entries.insert(memory.home.entries.begin() + 2, arrow);
	sim::UnregisterSimulatorDevice();
	sim::Options options;
	options.memory = memory;
	sim::RegisterSimulatorDevice(options);
	std::string folder = directory + "/backup";
	std::filesystem::create_directory(folder);
	Start(sim::kDeviceName, [](Settings& s) { s.fReadXfer = false; });
	ASSERT_TRUE(Idle());

	Choose(AppMessage::kBackup);
	ChooseFolderInPanel("Back up into folder", folder);
	XferWindow* backup = WaitForWindow<XferWindow>();
	ASSERT_NE(backup, nullptr);
	EXPECT_EQ(backup->windowTitle(), "Backing up files");
	AlertSeen done = Answer("OK", 120s);
	EXPECT_EQ(done.text, "Backup done: 4 variables saved in " + folder + ".");
	EXPECT_FALSE(done.warning);
	ASSERT_TRUE(Idle());
	EXPECT_TRUE(std::filesystem::exists(folder + "/quillon-manifest.txt"));

	// Onto an empty calculator; Abort while the long one is on its way.
	// The calculator holds UTILS (the fourth) before its answer to block
	// 2 until the computer speaks, so the click comes within it however
	// slowly this thread runs.
	Calculator()->SetMemory(sim::EmptyMemory());
	sim::Faults held;
	held.holdTransfer = 4;
	held.holdBlock = 2;
	Calculator()->SetFaults(held);
	Choose(AppMessage::kRestore);
	ChooseFolderInPanel("Restore from folder", folder);
	QPointer<XferWindow> restore = WaitForWindow<XferWindow>();
	ASSERT_NE(restore, nullptr);
	EXPECT_EQ(restore->windowTitle(), "Restoring files");
	ASSERT_TRUE(WaitFor([&] {
		return restore && restore->CurrentTrail()->text() == "UTILS" && restore->TotalTrail()->text() == "4 of 4"
			&& !restore->CurrentLabel()->text().startsWith("0/") && restore->CurrentLabel()->text().contains("/")
			&& Calculator()->Holds() == 1;
	}, 120s));
	restore->AbortButton()->click();
	AlertSeen stopped = Answer("OK", 60s);
	EXPECT_EQ(stopped.text, "Restore stopped: 3 variables restored (each one whole):\nHOME/HELLO\nHOME/NOTE\nHOME/\u03B1\u0394");
	ASSERT_TRUE(Idle());
	sim::Memory after = Calculator()->MemoryState();
	ASSERT_EQ(after.home.entries.size(), 3u) << "nothing of UTILS";
	for (const sim::Object& entry : after.home.entries) {
		auto original = std::find_if(memory.home.entries.begin(), memory.home.entries.end(),
			[&](const sim::Object& o) { return o.name == entry.name; });
		ASSERT_NE(original, memory.home.entries.end()) << entry.name;
		EXPECT_EQ(entry.data, original->data) << entry.name;
	}

	// Again: the first name there asks, Replace all answers for the rest.
	Choose(AppMessage::kRestore);
	ChooseFolderInPanel("Restore from folder", folder);
	AlertSeen asked = Answer("Replace all", 60s);
	EXPECT_EQ(asked.text, "Replace HELLO?");
	EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Replace", "Replace all", "Skip", "Cancel"}));
	AlertSeen checked = Answer("OK", 120s);
	EXPECT_EQ(checked.text, "4 variables restored; every one is on the calculator as the backup has it.");
	ASSERT_TRUE(Idle());
	EXPECT_EQ(Calculator()->MemoryState().home.entries.size(), 4u);
}

TEST_F(Program, SyncFromTheCommandsMenuAsksWhichToKeepWhenBothSidesChanged)
{
	sim::Memory demo = sim::DefaultMemory();
	sim::Memory memory = demo;
	memory.home.entries.clear();
	for (const char* name : {"HELLO", "NOTE"}) {
		for (const sim::Object& entry : demo.home.entries) {
			if (entry.name == name)
				memory.home.entries.push_back(entry);
		}
	}
	sim::UnregisterSimulatorDevice();
	sim::Options options;
	options.memory = memory;
	sim::RegisterSimulatorDevice(options);
	std::string folder = directory + "/synced";
	std::filesystem::create_directory(folder);
	Start(sim::kDeviceName, [](Settings& s) { s.fReadXfer = false; });
	ASSERT_TRUE(Idle());

	Choose(AppMessage::kSync);
	ChooseFolderInPanel("Sync with folder", folder);
	XferWindow* sync = WaitForWindow<XferWindow>();
	ASSERT_NE(sync, nullptr);
	EXPECT_EQ(sync->windowTitle(), "Syncing files");
	AlertSeen first = Answer("OK", 120s);
	EXPECT_EQ(first.text, "Synced " + folder + " with HOME: 2 fetched, 0 sent, 0 deleted.\nFetched:\n  HOME/HELLO\n  HOME/NOTE");
	ASSERT_TRUE(Idle());

	// NOTE changed on both sides: the window asks, and the folder's goes.
	sim::Memory changed = Calculator()->MemoryState();
	changed.home.entries[1] = sim::Variable("NOTE", sim::kString, sim::StringObject("from the calculator"));
	Calculator()->SetMemory(changed);
	sim::Object mine = sim::Variable("NOTE", sim::kString, sim::StringObject("from the folder"));
	{
		std::ofstream out(folder + "/NOTE", std::ios::binary | std::ios::trunc);
		out.write(reinterpret_cast<const char*>(mine.data.data()), std::streamsize(mine.data.size()));
	}
	Choose(AppMessage::kSync);
	ChooseFolderInPanel("Sync with folder", folder);
	AlertSeen asked = Answer("Keep the folder's", 120s);
	EXPECT_NE(asked.text.find("HOME/NOTE was changed both on the calculator and in the folder since the last sync."),
		std::string::npos) << asked.text;
	EXPECT_NE(asked.text.find("On the calculator: a STRNG of "), std::string::npos) << asked.text;
	EXPECT_NE(asked.text.find("In the folder: a STRNG of "), std::string::npos) << asked.text;
	EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Keep the calculator's", "Keep the folder's", "Keep both as they are"}));
	AlertSeen done = Answer("OK", 120s);
	EXPECT_EQ(done.text, "Synced " + folder + " with HOME: 0 fetched, 1 sent, 0 deleted.\nSent:\n  HOME/NOTE");
	ASSERT_TRUE(Idle());
	std::optional<sim::Object> note = Calculator()->Variable("NOTE");
	ASSERT_TRUE(note);
	EXPECT_EQ(note->data, mine.data);
}

}  // namespace

namespace {

// Types a line into the Execute window and presses Go!, once it takes one.
void Type(ExecuteWindow* window, const QString& line)
{
	ASSERT_TRUE(WaitFor([&] { return window->GoButton()->isEnabled(); })) << line.toStdString();
	window->Field()->setText(line);
	QTest::keyClick(window->Field(), Qt::Key_Return);
}

std::vector<std::string> PaneLines(ExecuteWindow* window)
{
	std::vector<std::string> lines;
	for (const QString& line : window->Pane()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
		lines.push_back(line.toStdString());
	return lines;
}

}  // namespace

// XSERV tells nothing back: the pane says each line went. The window stays
// for the next line; Up and Down bring back the lines typed, also after it
// closed and opened again; a refused line closes it and is told.
TEST_F(Program, TheExecuteWindowSaysEachLineWentAndKeepsTheLinesTyped)
{
	Start(sim::kDeviceName);
	ASSERT_TRUE(Idle());
	Choose(AppMessage::kExecute);
	const size_t depth = Calculator()->StackDepth();
	QPointer<ExecuteWindow> window = WaitForWindow<ExecuteWindow>();
	ASSERT_NE(window, nullptr);
	EXPECT_EQ(window->windowTitle(), "Execute command");
	EXPECT_EQ(window->GoButton()->text(), "Go!");
	EXPECT_EQ(window->CancelButton()->text(), "Cancel");

	Type(window, QStringLiteral("1 2 +"));
	EXPECT_TRUE(WaitFor([&] { return PaneLines(window).size() == 2; }));
	EXPECT_EQ(PaneLines(window), (std::vector<std::string>{"> 1 2 +", "Sent."}));
	Type(window, QStringLiteral("DUP"));
	EXPECT_TRUE(WaitFor([&] { return PaneLines(window).size() == 4; }));
	ASSERT_TRUE(WaitFor([&] { return window->GoButton()->isEnabled(); }));
	EXPECT_TRUE(window->isVisible()) << "open for the next line";
	EXPECT_EQ(Calculator()->StackDepth(), depth + 2) << "both lines ran";
	EXPECT_EQ(WaitForAlert(kQuiet), nullptr) << "no alert for a line that went";

	auto recall = [&](std::vector<std::pair<Qt::Key, std::string>> steps) {
		for (const auto& [key, shown] : steps) {
			QTest::keyClick(window->Field(), key);
			EXPECT_EQ(window->Field()->text().toStdString(), shown);
		}
	};
	window->Field()->setText(QStringLiteral("half typed"));
	recall({{Qt::Key_Up, "DUP"}, {Qt::Key_Up, "1 2 +"}, {Qt::Key_Up, "1 2 +"}, {Qt::Key_Down, "DUP"},
		{Qt::Key_Down, "half typed"}, {Qt::Key_Down, "half typed"}});

	QTest::keyClick(window->Field(), Qt::Key_Escape);
	ASSERT_TRUE(Idle());
	EXPECT_FALSE(window->isVisible());
	EXPECT_TRUE(Window()->Action(AppMessage::kExecute)->isEnabled());

	// Open again: the lines and the pane are still there.
	Choose(AppMessage::kExecute);
	ASSERT_TRUE(WaitFor([&] { return window && window->isVisible() && window->GoButton()->isEnabled(); }));
	EXPECT_EQ(PaneLines(window).size(), 4u);
	window->Field()->clear();
	recall({{Qt::Key_Up, "DUP"}});

	sim::Faults refuse;
	refuse.nakExecute = true;
	Calculator()->SetFaults(refuse);
	Type(window, QStringLiteral("SWAP"));
	AlertSeen failed = Answer("Darn!");
	EXPECT_EQ(failed.text.rfind("Command execution failed!", 0), 0u) << failed.text;
	EXPECT_FALSE(window->isVisible()) << "the failure is told over the main window";
	ASSERT_TRUE(Idle());
}

// Over Kermit the calculator answers with its stack: it shows in the pane,
// line after line, without an alert.
TEST_F(Program, OverKermitTheExecuteWindowShowsTheStack)
{
	sim::RegisterKermitSimulatorDevice();
	Start(sim::kKermitDeviceName, [](Settings& s) { s.fProtocol = ServerProtocol::Auto; });
	ASSERT_TRUE(Idle());
	Choose(AppMessage::kReadDir);
	ASSERT_TRUE(Idle());
	Choose(AppMessage::kExecute);
	QPointer<ExecuteWindow> window = WaitForWindow<ExecuteWindow>();
	ASSERT_NE(window, nullptr);
	Type(window, QStringLiteral("'X' RCL"));
	EXPECT_TRUE(WaitFor([&] { return PaneLines(window).size() == 2; }));
	EXPECT_EQ(PaneLines(window), (std::vector<std::string>{"> 'X' RCL", "1: 3.14159265359"}));
	Type(window, QStringLiteral("DUP"));
	EXPECT_TRUE(WaitFor([&] { return PaneLines(window).size() == 5; }));
	EXPECT_EQ(PaneLines(window),
		(std::vector<std::string>{"> 'X' RCL", "1: 3.14159265359", "> DUP", "2: 3.14159265359", "1: 3.14159265359"}));
	EXPECT_EQ(WaitForAlert(kQuiet), nullptr) << "the stack shows in the window, not in an alert";
	window->CancelButton()->click();
	ASSERT_TRUE(Idle());
	frontEnd->Shutdown();
	app.reset();
	frontEnd.reset();
	sim::UnregisterKermitSimulatorDevice();
}

// Abort, Escape and the close box of a receive's progress window stop it;
// the person's own stop is told as a cancel, not as an error.
TEST_F(Program, AReceiveThePersonStopsIsToldAsACancel)
{
	Start(sim::kDeviceName, [](Settings& s) { s.fReadXfer = false; });
	ASSERT_TRUE(Idle());
	sim::Memory memory = Calculator()->MemoryState();
	// Eight blocks at 9600 bps: seconds, time to stop it after the first.
	memory.home.entries.push_back(sim::Object{"BIG", sim::kProgram, sim::Bytes(8192, 0x5A), {}});
	Calculator()->SetMemory(memory);
	Choose(AppMessage::kReadDir);
	ASSERT_TRUE(Idle());
	struct Row {
		const char* what;
		std::function<void(XferWindow*)> stop;
	};
	const Row rows[] = {
		{"Abort", [](XferWindow* window) { window->AbortButton()->click(); }},
		{"Escape", [](XferWindow* window) { QTest::keyClick(window, Qt::Key_Escape); }},
		{"close box", [](XferWindow* window) { window->close(); }},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		Select("BIG");
		Choose(AppMessage::kReceive);
		QFileDialog* dialog = WaitForWindow<QFileDialog>();
		ASSERT_NE(dialog, nullptr);
		dialog->setDirectory(QString::fromStdString(directory));
		dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QStringLiteral("BIG"));
		QPushButton* save = dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Save);
		ASSERT_NE(save, nullptr);
		ASSERT_TRUE(WaitFor([&] { return save->isEnabled(); }));
		save->click();
		QPointer<XferWindow> window = WaitForWindow<XferWindow>();
		ASSERT_NE(window, nullptr);
		EXPECT_EQ(window->windowTitle(), "Downloading files");
		// After the first block.
		ASSERT_TRUE(WaitFor([&] {
			return window && window->CurrentLabel()->text().endsWith(" bytes")
				&& !window->CurrentLabel()->text().startsWith(QLatin1Char('0'));
		})) << (window ? window->CurrentLabel()->text().toStdString() : "");
		row.stop(window);
		QMessageBox* told = WaitForAlert();
		ASSERT_NE(told, nullptr);
		AlertSeen seen = Describe(told);
		EXPECT_EQ(seen.text.rfind("Receive cancelled.\nBIG into " + directory + "/BIG was not finished.", 0), 0u)
			<< seen.text;
		EXPECT_FALSE(seen.warning) << seen.text;
		EXPECT_TRUE(Press(told, "OK"));
		ASSERT_TRUE(Idle());
		EXPECT_FALSE(std::filesystem::exists(directory + "/BIG")) << "nothing half-received under the name";
		std::filesystem::remove(directory + "/BIG.partial");
	}
}
