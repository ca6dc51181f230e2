// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on a real X display with a window manager (run by
// under-display.sh): where it opens again, and rows and files dragged
// with the mouse between the two panes, as xdotool moves it.
#include "desktop/HPApp.h"
#include "desktop/Messages.h"
#include "platform/Clock.h"
#include "settings/Settings.h"
#include "sim/VirtualCalculator.h"
#include "tests/ui/UiSupport.h"
#include "ui/DirModel.h"
#include "ui/FolderPane.h"
#include "ui/HPWindow.h"
#include "ui/QtFrontEnd.h"

#include <QAction>
#include <QFileSystemModel>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace uitest;

struct Desktop : ::testing::Test {
	void SetUp() override
	{
		App();
		Clock::SetSpeedup(10);
		sim::RegisterSimulatorDevice();
		char pattern[] = "/tmp/quillon-desktop.XXXXXX";
		directory = mkdtemp(pattern);
		folder = directory + "/files";
		std::filesystem::create_directories(folder);
	}
	void TearDown() override
	{
		Stop();
		sim::UnregisterSimulatorDevice();
		Clock::SetSpeedup(1);
		std::filesystem::remove_all(directory);
	}

	void Start(const std::string& place = {})
	{
		Settings settings(directory + "/settings");
		settings.fDevName = sim::kDeviceName;
		settings.fReadStart = true;
		settings.fWindowPlace = place;
		settings.fPanes = "1 " + folder;
		ASSERT_TRUE(settings.Save());
		frontEnd = std::make_unique<QtFrontEnd>();
		HPApp::Options options;
		options.settingsDirectory = directory + "/settings";
		app = std::make_unique<HPApp>(*frontEnd, options);
		frontEnd->SetApplication(app.get());
		app->Start();
		ASSERT_TRUE(WaitFor([&] { return Window()->isVisible() && Window()->Model()->Count() > 10; }, 60s));
		ASSERT_TRUE(Idle());
		ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
		// Framed by the window manager.
		WaitFor([&] { return Window()->frameGeometry() != Window()->geometry(); }, 5s);
		Spin(std::chrono::milliseconds(300));
	}
	void Stop()
	{
		if (frontEnd)
			frontEnd->Shutdown();
		app.reset();
		frontEnd.reset();
	}
	bool Idle() { return WaitFor([&] { return app->WaitUntilIdle(std::chrono::milliseconds(0)); }, 60s); }
	HPWindow* Window() { return frontEnd->Window(); }

	// Presses the left button at `from`, moves in steps to `to` and lets go
	// there, as a hand does; the events are the X server's.
	void Drag(QPoint from, QPoint to)
	{
		QStringList steps{"mousemove", QString::number(from.x()), QString::number(from.y()), "sleep", "0.2",
			"mousedown", "1", "sleep", "0.2"};
		for (int i = 1; i <= 10; i++) {
			QPoint at = from + (to - from) * i / 10;
			steps << "mousemove" << QString::number(at.x()) << QString::number(at.y()) << "sleep" << "0.1";
		}
		steps << "sleep" << "0.3" << "mouseup" << "1";
		auto* mouse = new QProcess(Window());
		mouse->start("xdotool", steps);
		// The drag's own loop runs while the mouse moves.
		ASSERT_TRUE(WaitFor([&] { return mouse->state() == QProcess::NotRunning; }, 30s));
		EXPECT_EQ(mouse->exitCode(), 0);
	}

	std::string directory, folder;
	std::unique_ptr<QtFrontEnd> frontEnd;
	std::unique_ptr<HPApp> app;
};

// The place kept at the end is where the frame stood: the next start opens
// the window exactly there, not a title bar's height lower each time; and a
// place that runs off the screen is brought back onto it.
TEST_F(Desktop, TheWindowOpensWhereItWasAndStaysOnTheScreen)
{
	Start("300 200 900 560");
	QRect first = Window()->frameGeometry();
	std::string kept = frontEnd->Main().Place();
	Stop();
	for (int start = 0; start < 2; start++) {
		SCOPED_TRACE(start);
		Start(kept);
		EXPECT_EQ(Window()->frameGeometry(), first) << "no creep";
		kept = frontEnd->Main().Place();
		Stop();
	}

	Start("1200 800 900 560");
	QRect screen = Window()->screen()->availableGeometry();
	QRect frame = Window()->frameGeometry();
	EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
}

// A row dragged out of the list onto the folder pane is received into that
// folder; a file dragged from the folder pane onto the list is sent.
TEST_F(Desktop, RowsAndFilesGoBothWaysWithTheMouse)
{
	{
		std::ofstream file(folder + "/DRAGGED", std::ios::binary);
		file << "HPHP49-X" << std::string(20, 'x');
	}
	Start();
	FolderPane* pane = Window()->Folder();
	auto* files = static_cast<QFileSystemModel*>(pane->List()->model());
	ASSERT_TRUE(WaitFor([&] { return files->rowCount(pane->List()->rootIndex()) == 1; }, 10s));

	// Out of the list: HELLO onto the folder's empty part.
	DirModel* model = Window()->Model();
	int hello = -1;
	for (size_t i = 0; i < model->Count(); i++) {
		if (model->Item(int(i)).name == "HELLO")
			hello = int(i);
	}
	ASSERT_GE(hello, 0);
	QWidget* rows = Window()->List()->viewport();
	QPoint row = rows->mapToGlobal(Window()->List()->visualRect(model->index(hello, 0)).center());
	QWidget* drop = pane->List()->viewport();
	QPoint into = drop->mapToGlobal(QPoint(drop->width() / 2, drop->height() - 20));
	QTest::mouseClick(rows, Qt::LeftButton, {}, Window()->List()->visualRect(model->index(hello, 0)).center());
	Drag(row, into);
	EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(folder + "/HELLO"); }, 60s)) << "received into the folder";
	ASSERT_TRUE(Idle());
	EXPECT_FALSE(sim::SimulatorInstance()->Variable("DRAGGED"));

	// From the folder: DRAGGED onto the list.
	ASSERT_TRUE(WaitFor([&] { return files->rowCount(pane->List()->rootIndex()) == 2; }, 10s));
	QModelIndex dragged = files->index(QString::fromStdString(folder + "/DRAGGED"));
	ASSERT_TRUE(dragged.isValid());
	QRect cell = pane->List()->visualRect(dragged);
	QTest::mouseClick(drop, Qt::LeftButton, {}, cell.center());
	Drag(drop->mapToGlobal(cell.center()), rows->mapToGlobal(QPoint(rows->width() / 2, rows->height() / 2)));
	EXPECT_TRUE(WaitFor([&] { return bool(sim::SimulatorInstance()->Variable("DRAGGED")); }, 60s)) << "sent";
	ASSERT_TRUE(Idle());
	EXPECT_EQ(WaitForAlert(std::chrono::milliseconds(300)), nullptr);
}

}  // namespace
