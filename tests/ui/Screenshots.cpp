// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-screenshots: drives the program against the virtual calculator and
// saves each window as the user sees it, frame and all, into a folder.
// scripts/screenshots runs it on a virtual X display with a window manager.
#include "desktop/HPApp.h"
#include "desktop/Messages.h"
#include "settings/Settings.h"
#include "sim/VirtualCalculator.h"
#include "tests/ui/UiSupport.h"
#include "ui/DirModel.h"
#include "ui/EditorWindow.h"
#include "ui/FolderPane.h"
#include "ui/HPWindow.h"
#include "ui/LookWindow.h"
#include "ui/PrefWindow.h"
#include "ui/QtFrontEnd.h"
#include "ui/ExecuteWindow.h"
#include "ui/XferWindow.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileSystemModel>
#include <QMenu>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QDropEvent>
#include <QScreen>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using namespace uitest;

// Time for the window manager to frame and the windows to draw.
constexpr std::chrono::milliseconds kSettle = 700ms;

bool gFailed = false;

void Fail(const char* what)
{
	std::fprintf(stderr, "quillon-screenshots: %s\n", what);
	gFailed = true;
}

// The program on `device`, started as a person starts it with the settings
// that read the directory at once; shut down when it goes.
struct Session {
	Session(const std::string& settingsDir, const char* device) : app(frontEnd, OptionsFor(settingsDir, device))
	{
		frontEnd.SetApplication(&app);
		app.Start();
	}
	~Session() { frontEnd.Shutdown(); }

	static HPApp::Options OptionsFor(const std::string& settingsDir, const char* device)
	{
		Settings settings(settingsDir);
		settings.fDevName = device;
		settings.fReadStart = true;
		settings.fSaveExit = false;
		settings.Save();
		HPApp::Options options;
		options.settingsDirectory = settingsDir;
		return options;
	}
	bool Idle() { return WaitFor([&] { return app.WaitUntilIdle(std::chrono::milliseconds(0)); }, 60s); }

	QtFrontEnd frontEnd;
	HPApp app;
};

// The screen around the given windows, their frames included, with a margin.
void Save(const std::string& path, std::initializer_list<QWidget*> shown)
{
	// A window may go while it is waited for (a busy notice ends).
	std::vector<QPointer<QWidget>> windows(shown.begin(), shown.end());
	auto framing = [&] {
		for (const QPointer<QWidget>& window : windows) {
			if (window && (window->frameGeometry().width() <= 1 || window->frameGeometry().height() <= 1))
				return true;
		}
		return false;
	};
	// A window the window manager has not framed reports a frame of one
	// pixel; shown again, it is framed anew (a few times at most).
	QPixmap shot;
	for (int attempt = 0; attempt < 5 && (attempt == 0 || framing()); attempt++) {
		if (attempt > 0) {
			for (const QPointer<QWidget>& window : windows) {
				if (window) {
					window->hide();
					window->show();
				}
			}
		}
		Spin(kSettle);
		WaitFor([&] { return !framing(); }, 3s);
	}
	QRect area;
	for (const QPointer<QWidget>& window : windows) {
		if (window)
			area = area.united(window->frameGeometry());
	}
	area.adjust(-12, -12, 12, 12);
	shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
	if (shot.isNull() || !shot.save(QString::fromStdString(path)))
		Fail(("could not save " + path).c_str());
	else
		std::printf("%s\n", path.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
	if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--dark")) {
		std::fprintf(stderr, "usage: quillon-screenshots FOLDER [--dark]\n");
		return 2;
	}
	std::string out = argv[1];
	std::filesystem::create_directories(out);
	App();
	// A dark theme's palette, as qt6ct or a desktop's dark mode sets it.
	if (argc == 3)
		QApplication::setPalette(DarkPalette());

	sim::Options calculator;
	sim::RegisterSimulatorDevice(calculator);
	std::string settingsDir = std::filesystem::temp_directory_path() / "quillon-screenshots";
	std::filesystem::remove_all(settingsDir);

	{
		Session session(settingsDir, sim::kDeviceName);
		HPWindow* window = session.frontEnd.Window();
		auto idle = [&] { return session.Idle(); };

		if (!WaitFor([&] { return window->windowTitle().endsWith(" bytes free"); }, 60s) || !idle())
			Fail("the directory was not read");
		// The computer's side: a folder of a few calculator files.
		std::string samples = settingsDir + "/calculator files";
		std::filesystem::create_directories(samples + "/games");
		for (const char* name : {"HELLO.txt", "NOTE", "PIC.grob", "solver.hp"}) {
			std::ofstream data(samples + "/" + name, std::ios::binary);
			data << "%%HP: T(3)A(R)F(.);\n\"" << name << "\"\n";
		}
		window->Folder()->SetFolder(QString::fromStdString(samples));
		WaitFor([&] { return window->Folder()->List()->model()->rowCount(window->Folder()->List()->rootIndex()) == 5; },
			5s);
		window->List()->selectionModel()->select(window->Model()->index(3, 0),
			QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
		{
			auto* files = static_cast<QFileSystemModel*>(window->Folder()->List()->model());
			QModelIndex hello = files->index(QString::fromStdString(samples + "/HELLO.txt"));
			window->Folder()->List()->selectionModel()->select(hello,
				QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
		}
		Save(out + "/main-window.png", {window});

		// A row's right click.
		QRect row = window->List()->visualRect(window->Model()->index(5, 0));
		QWidget* viewport = window->List()->viewport();
		QContextMenuEvent click(QContextMenuEvent::Mouse, row.center(), viewport->mapToGlobal(row.center()));
		QApplication::sendEvent(viewport, &click);
		if (QMenu* menu = window->OpenRowMenu(); menu != nullptr && WaitFor([&] { return menu->isVisible(); })) {
			Save(out + "/row-menu.png", {window, menu});
			menu->close();
		} else {
			Fail("no row menu");
		}

		window->Action(AppMessage::kReadDir)->trigger();
		if (WaitFor([&] { return window->ActivityLine()->text().startsWith("Reading"); }, 10s))
			Save(out + "/busy-notice.png", {window});
		else
			Fail("no busy notice");
		idle();

		window->findChild<QAction*>("HelpConnecting")->trigger();
		if (QDialog* help = window->findChild<QDialog*>("Connecting"); help != nullptr && WaitFor([&] { return help->isVisible(); })) {
			Save(out + "/help-connecting.png", {window, help});
			help->close();
		} else {
			Fail("no help on connecting");
		}

		std::string file = settingsDir + "/PROGRAM";
		{
			std::ofstream data(file, std::ios::binary);
			for (int i = 0; i < 12000; i++)
				data.put(char(i));
		}
		QMimeData dropped;
		dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
		// As a file manager's drag does: it enters, then drops.
		QDragEnterEvent enter(window->rect().center(), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(window, &enter);
		QDropEvent drop(QPointF(window->rect().center()), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(window, &drop);
		XferWindow* progress = WaitForWindow<XferWindow>();
		if (progress != nullptr
			&& WaitFor([&] { return progress->CurrentBar()->value() > XferWindow::kBarSteps / 3; }, 60s)) {
			Save(out + "/progress-window.png", {window, progress});
			progress->AbortButton()->click();
		} else {
			for (QMessageBox* box : Visible<QMessageBox>())
				std::fprintf(stderr, "alert: %s\n", qPrintable(box->text()));
			std::fprintf(stderr, "progress window: %s\n", progress ? "yes" : "no");
			Fail("no transfer under way");
		}
		idle();

		window->Action(AppMessage::kOptions)->trigger();
		if (auto* prefs = WaitForWindow<PrefWindow>()) {
			Save(out + "/preferences.png", {window, prefs});
			prefs->close();
		} else {
			Fail("no preferences window");
		}
		idle();

		// A look at the picture, the note, a directory and a program.
		for (const auto& [name, shot] : {std::pair{"PIC", "/look-picture.png"}, std::pair{"NOTE", "/look-text.png"},
				 std::pair{"GAMES", "/look-directory.png"}, std::pair{"HELLO", "/look-program.png"}}) {
			for (size_t i = 0; i < window->Model()->Count(); i++) {
				if (window->Model()->Item(int(i)).name == name)
					window->List()->selectionModel()->select(window->Model()->index(int(i), 0),
						QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
			}
			window->Action(AppMessage::kLook)->trigger();
			// This variable's window, laid out: a program's comes after
			// the progress windows of its text.
			LookWindow* look = nullptr;
			const QString title = QString::fromLatin1(name);
			WaitFor([&] {
				for (LookWindow* shown : Visible<LookWindow>()) {
					if (shown->windowTitle() == title && shown->width() > 100)
						look = shown;
				}
				return look != nullptr;
			}, 60s);
			if (look != nullptr) {
				idle();
				Save(out + shot, {look});
				look->close();
			} else {
				Fail("no look window");
			}
			idle();
		}

		window->List()->selectionModel()->select(window->Model()->index(3, 0),
			QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
		window->Action(AppMessage::kDelete)->trigger();
		if (QMessageBox* question = WaitForAlert()) {
			Save(out + "/alert.png", {window, question});
			Press(question, "No");
		} else {
			Fail("no alert");
		}
		idle();

		// A program's text dropped: the one question before it is compiled.
		std::string text = settingsDir + "/AREA.txt";
		std::ofstream(text, std::ios::binary) << "%%HP: T(3)A(R)F(.);\n\\<< \\-> r \\<< \\pi r SQ * \\>> \\>>\n";
		QMimeData textDropped;
		textDropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(text))});
		QDragEnterEvent textEnter(window->rect().center(), Qt::CopyAction, &textDropped, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(window, &textEnter);
		QDropEvent textDrop(QPointF(window->rect().center()), Qt::CopyAction, &textDropped, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(window, &textDrop);
		if (QMessageBox* question = WaitForAlert()) {
			Save(out + "/compile-question.png", {window, question});
			Press(question, "&Compile");
		} else {
			Fail("no question before compiling a text");
		}
		idle();

		// The program just compiled in its editor, changed and not yet saved, the cursor
		// on the inner program's opening delimiter.
		for (size_t i = 0; i < window->Model()->Count(); i++) {
			if (window->Model()->Item(int(i)).name == "AREA")
				window->List()->selectionModel()->select(window->Model()->index(int(i), 0),
					QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
		}
		window->Action(AppMessage::kEdit)->trigger();
		if (auto* editor = WaitForWindow<EditorWindow>(60s)) {
			idle();
			const QString program = QString::fromUtf8(
				"\u00AB @ The area of a circle, or of a ring { outer inner } @\n"
				"  \u2192 r\n"
				"  \u00AB IF r TYPE 5 == THEN\n"
				"      r LIST\u2192 DROP\n"
				"      \u2192 o i \u00AB \u03C0 o SQ i SQ - * \u00BB\n"
				"    ELSE\n"
				"      \u03C0 r SQ * \"area\" \u2192TAG\n"
				"    END\n"
				"  \u00BB\n"
				"\u00BB");
			editor->Editor()->selectAll();
			editor->Editor()->insertPlainText(program);
			QTextCursor cursor = editor->Editor()->textCursor();
			cursor.setPosition(int(program.indexOf(QChar(0x00AB), 1)));
			editor->Editor()->setTextCursor(cursor);
			editor->resize(editor->width(), editor->Editor()->fontMetrics().lineSpacing() * 12 + 90);
			Save(out + "/editor.png", {editor});
			editor->CloseNow();
		} else {
			for (QMessageBox* box : Visible<QMessageBox>())
				std::fprintf(stderr, "alert: %s\n", qPrintable(box->text()));
			Fail("no editor window");
		}
		idle();
	}
	sim::UnregisterSimulatorDevice();

	// A virtual HP 48's Kermit server: a command line's result, the stack the
	// calculator sends back.
	sim::RegisterKermitSimulatorDevice();
	{
		Session session(settingsDir, sim::kKermitDeviceName);
		HPWindow* window = session.frontEnd.Window();
		auto idle = [&] { return session.Idle(); };
		if (!WaitFor([&] { return window->windowTitle().endsWith("(Kermit server)"); }, 60s) || !idle())
			Fail("the Kermit server's directory was not read");
		window->Action(AppMessage::kExecute)->trigger();
		if (auto* entry = WaitForWindow<ExecuteWindow>()) {
			entry->Field()->setText(QStringLiteral("'X' RCL"));
			entry->GoButton()->click();
			if (WaitFor([&] { return entry->GoButton()->isEnabled(); }, 60s)) {
				entry->Field()->setText(QStringLiteral("DUP"));
				entry->GoButton()->click();
			}
			if (WaitFor([&] { return entry->Pane()->toPlainText().count(QLatin1Char('\n')) >= 4; }, 60s)
				&& WaitFor([&] { return entry->GoButton()->isEnabled(); }, 60s)) {
				Save(out + "/kermit-stack.png", {window, entry});
				entry->reject();
			} else {
				Fail("no stack after a command over Kermit");
			}
		} else {
			Fail("no command window");
		}
		idle();
	}
	sim::UnregisterKermitSimulatorDevice();
	std::filesystem::remove_all(settingsDir);
	return gFailed ? 1 : 0;
}
