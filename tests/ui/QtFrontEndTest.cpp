// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt front end as the application thread sees it: each call is carried
// out on the GUI thread, questions wait for the user's answer while the GUI
// goes on, and a shutdown releases every wait.
#include "jobs/XferProgress.h"
#include "settings/Settings.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Rows.h"
#include "tests/ui/UiSupport.h"
#include "ui/DirModel.h"
#include "ui/HPWindow.h"
#include "ui/InfoWindow.h"
#include "ui/PrefWindow.h"
#include "ui/QtFrontEnd.h"
#include "ui/TextEntryDialog.h"
#include "ui/XferWindow.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <QWindow>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

namespace {

using namespace uitest;

// The application thread's side of a call.
template <typename F>
auto OnAppThread(F work)
{
	return std::async(std::launch::async, std::move(work));
}

template <typename T>
bool Ready(std::future<T>& future)
{
	return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Waits for the call with the event loop turning: the call itself waits
// for the GUI thread, so a plain get() here would never return.
template <typename T>
T Result(std::future<T>& future)
{
	if (!WaitFor([&] { return Ready(future); })) {
		// get() would wait for ever.
		ADD_FAILURE() << "the call did not return";
		std::abort();
	}
	return future.get();
}

template <typename F>
auto CallOnAppThread(F work)
{
	auto future = OnAppThread(std::move(work));
	return Result(future);
}

// The user goes to `directory` and types `names` into the file name field,
// once the dialog has read the folder (on a thread of its own).
void Choose(QFileDialog* dialog, const std::string& directory, const std::vector<std::string>& names)
{
	dialog->setDirectory(QString::fromStdString(directory));
	auto* model = dialog->findChild<QFileSystemModel*>();
	ASSERT_NE(model, nullptr);
	ASSERT_TRUE(WaitFor([&] {
		return std::all_of(names.begin(), names.end(), [&](const std::string& name) {
			return model->index(QString::fromStdString(directory + "/" + name)).isValid();
		});
	}));
	QString typed;
	for (const std::string& name : names)
		typed += names.size() == 1 ? QString::fromStdString(name) : "\"" + QString::fromStdString(name) + "\" ";
	dialog->findChild<QLineEdit*>("fileNameEdit")->setText(typed.trimmed());
}

// As the user's Open, Save or Choose button does.
void Accept(QFileDialog* dialog)
{
	auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
	ASSERT_NE(buttons, nullptr);
	for (QDialogButtonBox::StandardButton which : {QDialogButtonBox::Open, QDialogButtonBox::Save}) {
		if (QPushButton* button = buttons->button(which); button != nullptr) {
			// The dialog reads the folder on a thread of its own first.
			ASSERT_TRUE(WaitFor([&] { return button->isEnabled(); }));
			button->click();
			return;
		}
	}
	FAIL() << "no button to accept";
}

struct FrontEndTest : ::testing::Test {
	void SetUp() override
	{
		App();
		frontEnd = std::make_unique<QtFrontEnd>();
		frontEnd->SetApplication(&application);
		frontEnd->Window()->show();
		frontEnd->Window()->activateWindow();
		char pattern[] = "/tmp/quillon-frontend.XXXXXX";
		directory = mkdtemp(pattern);
	}
	void TearDown() override
	{
		frontEnd.reset();
		std::filesystem::remove_all(directory);
	}

	std::string File(const std::string& name, const std::string& content = "x")
	{
		std::string path = directory + "/" + name;
		std::ofstream(path) << content;
		return path;
	}

	MessageRecorder application;
	std::unique_ptr<QtFrontEnd> frontEnd;
	std::string directory;
};

TEST_F(FrontEndTest, AlertsShowTheirTextsAndButtonsInOrderAndAnswerTheIndex)
{
	struct Row {
		AlertKind kind;
		std::string title;
		std::string text;
		std::vector<std::string> buttons;
		int press;
	};
	const Row rows[] = {
		{AlertKind::Warning, "", "Do you really want to quit?", {"Sure!", "Not now."}, 1},
		{AlertKind::Warning, "", "Do you really want to quit?", {"Sure!", "Not now."}, 0},
		{AlertKind::Warning, "Quillon", "Do you really want to delete the selected file?", {"Yes", "No"}, 0},
		{AlertKind::Info, "Quillon", "Make sure the calc is in terminal mode\nand press the OK button", {"OK", "Cancel"}, 1},
		{AlertKind::Info, "Quillon", "Three <b>buttons</b> & more", {"First", "Second", "Third"}, 2},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.text + " / " + row.buttons[size_t(row.press)]);
		auto answer = OnAppThread([&] { return frontEnd->Ask(row.kind, row.title, row.text, row.buttons); });
		QMessageBox* box = WaitForAlert();
		ASSERT_NE(box, nullptr);
		AlertSeen seen = Describe(box);
		EXPECT_EQ(seen.title, row.title);
		EXPECT_EQ(seen.text, row.text) << "shown as plain text";
		EXPECT_EQ(seen.buttons, row.buttons) << "left to right in the order of their indexes";
		EXPECT_EQ(seen.warning, row.kind == AlertKind::Warning);
		EXPECT_EQ(box->textFormat(), Qt::PlainText);
		Spin(50ms);
		EXPECT_FALSE(Ready(answer)) << "waits for the user";
		Press(box, row.buttons[size_t(row.press)]);
		EXPECT_EQ(Result(answer), row.press);
	}
	// Escape and the close box answer with the last button, the one that
	// changes nothing.
	for (const Row& row : rows) {
		for (bool escape : {true, false}) {
			SCOPED_TRACE(row.text + (escape ? " / Escape" : " / close box"));
			auto answer = OnAppThread([&] { return frontEnd->Ask(row.kind, row.title, row.text, row.buttons); });
			QMessageBox* box = WaitForAlert();
			ASSERT_NE(box, nullptr);
			if (escape)
				QTest::keyClick(box, Qt::Key_Escape);
			else
				EXPECT_TRUE(box->close());
			EXPECT_EQ(Result(answer), int(row.buttons.size()) - 1);
		}
	}

	auto alert = OnAppThread([&] { frontEnd->Alert(AlertKind::Warning, "Quillon", "Can't open serial port!", "OK"); });
	AlertSeen seen = Answer("OK");
	EXPECT_EQ(seen.title, "Quillon");
	EXPECT_EQ(seen.buttons, std::vector<std::string>{"OK"});
	EXPECT_TRUE(seen.warning);
	Result(alert);
}

TEST_F(FrontEndTest, TheTextEntryHasItsPromptBesideTheFieldAndTwoAnswers)
{
	struct Row {
		const char* typed;
		const char* button;
		std::optional<std::string> answer;
	};
	const Row rows[] = {
		{"HOME 'X' STO", "Go!", "HOME 'X' STO"},
		{"", "Go!", ""},
		{"UPDIR", "Cancel", std::nullopt},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.typed);
		auto answer = OnAppThread([&] { return frontEnd->AskText("titolo", "Which command?", "Go!", "Cancel", 2048); });
		auto* dialog = WaitForWindow<TextEntryDialog>();
		ASSERT_NE(dialog, nullptr);
		EXPECT_EQ(dialog->windowTitle(), "titolo");
		EXPECT_EQ(dialog->Prompt()->text(), "Which command?");
		QRect prompt = dialog->Prompt()->geometry();
		QRect field = dialog->Field()->geometry();
		EXPECT_LT(prompt.right(), field.left()) << "on the same line, before the field";
		EXPECT_TRUE(prompt.top() <= field.center().y() && field.center().y() <= prompt.bottom());
		EXPECT_GE(field.width(), 120);
		EXPECT_EQ(dialog->Field()->maxLength(), 2048);
		EXPECT_TRUE(dialog->Field()->text().isEmpty());
		EXPECT_EQ(dialog->OkButton()->text(), "Go!");
		EXPECT_EQ(dialog->CancelButton()->text(), "Cancel");
		EXPECT_LT(dialog->OkButton()->x(), dialog->CancelButton()->x());
		QTest::keyClicks(dialog->Field(), row.typed);
		(std::string(row.button) == "Go!" ? dialog->OkButton() : dialog->CancelButton())->click();
		EXPECT_EQ(Result(answer), row.answer);
	}
	auto entered = OnAppThread([&] { return frontEnd->AskText("titolo", "Which command?", "Go!", "Cancel", 5); });
	auto* dialog = WaitForWindow<TextEntryDialog>();
	ASSERT_NE(dialog, nullptr);
	QTest::keyClicks(dialog->Field(), "ABCDEFGH");
	QTest::keyClick(dialog->Field(), Qt::Key_Return);
	EXPECT_EQ(Result(entered), "ABCDE") << "Enter takes the text; no more than the limit";
}

TEST_F(FrontEndTest, PanelsHandBackLocalPathsOrNothing)
{
	std::string one = File("one.txt");
	std::string two = File("two.txt");
	std::string rom = File("rom.flash");

	auto send = OnAppThread([&] { return frontEnd->ChooseFilesToSend(); });
	QFileDialog* dialog = WaitForWindow<QFileDialog>();
	ASSERT_NE(dialog, nullptr);
	EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
	Choose(dialog, directory, {"one.txt", "two.txt"});
	Accept(dialog);
	std::vector<std::string> chosen = Result(send);
	std::sort(chosen.begin(), chosen.end());
	EXPECT_EQ(chosen, (std::vector<std::string>{one, two}));

	auto cancelled = OnAppThread([&] { return frontEnd->ChooseFilesToSend(); });
	ASSERT_NE(dialog = WaitForWindow<QFileDialog>(), nullptr);
	dialog->reject();
	EXPECT_TRUE(Result(cancelled).empty());

	auto save = OnAppThread([&] { return frontEnd->ChooseSaveTarget("MYPROG"); });
	ASSERT_NE(dialog = WaitForWindow<QFileDialog>(), nullptr);
	EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
	EXPECT_EQ(dialog->findChild<QLineEdit*>("fileNameEdit")->text(), "MYPROG") << "the name preset";
	dialog->setDirectory(QString::fromStdString(directory));
	Accept(dialog);
	std::optional<FrontEnd::SaveTarget> target = Result(save);
	ASSERT_TRUE(target);
	EXPECT_EQ(target->directory, directory);
	EXPECT_EQ(target->name, "MYPROG");

	auto folder = OnAppThread([&] { return frontEnd->ChooseFolder(); });
	ASSERT_NE(dialog = WaitForWindow<QFileDialog>(), nullptr);
	EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
	dialog->setDirectory(QString::fromStdString(directory));
	Accept(dialog);
	EXPECT_EQ(Result(folder), directory);

	auto flash = OnAppThread([&] { return frontEnd->ChooseRomFile(); });
	ASSERT_NE(dialog = WaitForWindow<QFileDialog>(), nullptr);
	EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
	Choose(dialog, directory, {"rom.flash"});
	Accept(dialog);
	EXPECT_EQ(Result(flash), rom);

	auto none = OnAppThread([&] { return frontEnd->ChooseRomFile(); });
	ASSERT_NE(dialog = WaitForWindow<QFileDialog>(), nullptr);
	dialog->reject();
	EXPECT_EQ(Result(none), std::nullopt);
}

// A busy notice is the status bar's activity, not a window of its own; a
// notice inside another gives the outer one's words back when it goes.
TEST_F(FrontEndTest, TheBusyNoticeIsSaidInTheStatusBarUntilItGoes)
{
	QLabel* activity = frontEnd->Window()->ActivityLine();
	auto outerShown = OnAppThread([&] { return frontEnd->ShowNotice("     Reading remote directory...     "); });
	auto outer = Result(outerShown);
	EXPECT_EQ(activity->text(), "Reading remote directory...") << "without the padding a window needed";
	auto innerShown = OnAppThread([&] { return frontEnd->ShowNotice("   Executing command...   "); });
	auto inner = Result(innerShown);
	EXPECT_EQ(activity->text(), "Executing command...");
	EXPECT_TRUE(Visible<InfoWindow>().isEmpty()) << "no floating window";
	CallOnAppThread([&] { inner.reset(); });
	EXPECT_EQ(activity->text(), "Reading remote directory...");
	CallOnAppThread([&] { outer.reset(); });
	EXPECT_EQ(activity->text(), "");
}

// A progress window belongs to the main window: the window manager keeps
// it above (it is transient for the main window) and it opens centred on
// it, so no other window can hide it and its Abort.
TEST_F(FrontEndTest, ProgressIsADialogOfTheMainWindowCentredOnItAndPreferencesBelowRight)
{
	HPWindow* main = frontEnd->Window();
	main->move(240, 130);
	QPoint expected = main->frameGeometry().topLeft() + QPoint(30, 30);

	auto progress = std::make_shared<XferProgress>();
	CallOnAppThread([&] { frontEnd->OpenProgress(progress, "Downloading files"); });
	XferWindow* window = WaitForWindow<XferWindow>();
	ASSERT_NE(window, nullptr);
	EXPECT_EQ(window->windowTitle(), "Downloading files");
	EXPECT_EQ(window->parentWidget(), main);
	EXPECT_EQ(window->windowType(), Qt::Dialog);
	ASSERT_NE(window->windowHandle(), nullptr);
	EXPECT_EQ(window->windowHandle()->transientParent(), main->windowHandle()) << "kept above the main window";
	EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowTitleHint));
	EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
	QPoint off = window->frameGeometry().center() - main->frameGeometry().center();
	// (It may widen a little for its labels once it shows.)
	EXPECT_LE(off.manhattanLength(), 10) << "centred on the main window";
	EXPECT_TRUE(frontEnd->TransferWindowOpen());

	Settings settings(directory);
	CallOnAppThread([&] { frontEnd->OpenPreferences(settings, application); });
	auto* prefs = WaitForWindow<PrefWindow>();
	ASSERT_NE(prefs, nullptr);
	EXPECT_EQ(prefs->frameGeometry().topLeft(), expected);

	CallOnAppThread([&] { progress->Close(); });
	EXPECT_TRUE(WaitFor([&] { return !frontEnd->TransferWindowOpen(); }));
}

TEST_F(FrontEndTest, TheMainViewFromTheApplicationThread)
{
	HPWindow* window = frontEnd->Window();
	window->hide();
	CallOnAppThread([&] {
		MainView& main = frontEnd->Main();
		main.Show();
		main.SetTitle("Quillon: 12345 bytes free");
		main.EmptyList();
		main.AddItem(RowOf("30\tPRG\tB"));
		main.AddItem(RowOf("20\tDIR\ta"));
		main.SortItems();
	});
	EXPECT_TRUE(window->isVisible());
	EXPECT_EQ(window->windowTitle(), "Quillon: 12345 bytes free");
	ASSERT_EQ(window->Model()->Count(), 2u);
	EXPECT_EQ(window->Model()->Item(0).name, "a");
	window->List()->selectAll();
	std::vector<DirEntry> selected = CallOnAppThread([&] { return frontEnd->Main().SelectedItems(); });
	ASSERT_EQ(selected.size(), 2u);
	EXPECT_EQ(selected[1].name, "B");
}

TEST_F(FrontEndTest, NamesAndTextsFromTheCalculatorReachNoWidgetWithTheirControlCharacters)
{
	struct Row {
		std::string name;   // the calculator's bytes
		std::string shown;  // the row, as quillon-cli ls shows it
		std::string said;   // in an alert, a title, the path
	};
	const Row rows[] = {
		{"\x1b]0;x\a", "\\1B]0;x\\07", "\\1B]0;x\\07"},
		{"\x1b[2J", "\\1B[2J", "\\1B[2J"},
		{"AB\rC", "AB\\0DC", "AB\\0DC"},
		{"TAB\tX", "TAB\\09X", "TAB\\09X"},
		{std::string("NUL\0X", 5), "NUL\\00X", "NUL\\00X"},
		{"BACK\\X", "BACK\\5CX", "BACK\\X"},
	};
	HPWindow* window = frontEnd->Window();
	CallOnAppThread([&] {
		MainView& main = frontEnd->Main();
		main.EmptyList();
		for (const Row& row : rows)
			main.AddItem(DirEntry{row.name, ObjectKind::String, 2, 0});
	});
	ASSERT_EQ(window->Model()->Count(), std::size(rows));
	for (size_t i = 0; i < std::size(rows); i++) {
		SCOPED_TRACE(rows[i].shown);
		EXPECT_EQ(window->Model()->index(int(i), 0).data().toString().toStdString(), rows[i].shown);
		EXPECT_EQ(window->Model()->Item(int(i)).name, rows[i].name) << "the bytes kept, to send back";
	}

	for (const Row& row : rows) {
		SCOPED_TRACE(row.said);
		// A line feed in a message is its own line break; the rest escaped.
		auto alert = OnAppThread([&] {
			frontEnd->Alert(AlertKind::Warning, row.name, "Could not delete file.\n" + row.name + " is still there.", "OK");
		});
		AlertSeen seen = Answer("OK");
		EXPECT_EQ(seen.text, "Could not delete file.\n" + row.said + " is still there.");
		EXPECT_EQ(seen.title, row.said);
		Result(alert);

		CallOnAppThread([&] {
			frontEnd->Main().SetTitle("Quillon: " + row.name);
			frontEnd->Main().ShowPath("HOME/" + row.name);
		});
		EXPECT_EQ(window->windowTitle().toStdString(), "Quillon: " + row.said);
		EXPECT_EQ(window->PathLine()->text().toStdString(), "HOME/" + row.said);
	}
	CallOnAppThread([&] { frontEnd->Main().ShowPath("HOME/LF\nX"); });
	EXPECT_EQ(window->PathLine()->text().toStdString(), "HOME/LF\\0AX") << "the path is one line";
}

TEST_F(FrontEndTest, ShutdownReleasesEveryWaitAndLaterCallsReturnAtOnce)
{
	auto asked = OnAppThread([&] { return frontEnd->Ask(AlertKind::Warning, "", "Do you really want to quit?", {"Sure!", "Not now."}); });
	auto typed = OnAppThread([&] { return frontEnd->AskText("titolo", "Which command?", "Go!", "Cancel", 2048); });
	ASSERT_TRUE(WaitFor([] { return !Visible<QMessageBox>().isEmpty() && !Visible<TextEntryDialog>().isEmpty(); }));
	frontEnd->Shutdown();
	EXPECT_EQ(Result(asked), -1);
	EXPECT_EQ(Result(typed), std::nullopt);

	auto later = OnAppThread([&] {
		frontEnd->Alert(AlertKind::Warning, "Quillon", "Darn", "OK");
		frontEnd->Main().SetTitle("late");
		std::unique_ptr<BusyNotice> busy = frontEnd->ShowNotice("   Executing command...   ");
		return std::make_tuple(frontEnd->ChooseFilesToSend().empty(), frontEnd->ChooseRomFile().has_value(),
			frontEnd->Main().SelectedItems().empty());
	});
	// No event loop turns here: a call that waited for the GUI would hang.
	ASSERT_EQ(later.wait_for(kWait), std::future_status::ready);
	EXPECT_EQ(later.get(), std::make_tuple(true, false, true));
	EXPECT_NE(frontEnd->Window()->windowTitle(), "late");
}

TEST_F(FrontEndTest, QuitClosesEveryWindowAndTheWindowsPostNoMore)
{
	auto progress = std::make_shared<XferProgress>();
	CallOnAppThread([&] { frontEnd->OpenProgress(progress, "Uploading files"); });
	frontEnd->Window()->List()->setFocus();
	CallOnAppThread([&] { frontEnd->Quit(); });
	EXPECT_TRUE(WaitFor([&] { return !frontEnd->Window()->isVisible() && Visible<XferWindow>().isEmpty(); }));
	frontEnd->Shutdown();
	QTest::keyClick(frontEnd->Window()->List(), Qt::Key_Delete);
	EXPECT_EQ(application.Count(), 0u) << "nothing reaches an application that is gone";
}

}  // namespace
