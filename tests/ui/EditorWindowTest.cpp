// SPDX-License-Identifier: GPL-3.0-or-later
// The editor window: its colours and checks as a table, and the window on the
// real application against the virtual calculator: a program opened, changed
// and compiled back; the questions before closing and before overwriting a
// variable changed on the calculator; a character the calculator lacks.
#include "desktop/HPApp.h"
#include "desktop/Messages.h"
#include "platform/Clock.h"
#include "settings/Settings.h"
#include "sim/VirtualCalculator.h"
#include "tests/ui/UiSupport.h"
#include "ui/DirModel.h"
#include "ui/EditorWindow.h"
#include "ui/HPWindow.h"
#include "ui/ProgramHighlighter.h"
#include "ui/QtFrontEnd.h"

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace uitest;
using ProgramText::Part;
using ProgramText::Span;

// The HELLO program of the virtual calculator's memory, as it decompiles.
const QString kHello = QString::fromUtf8("\u00AB 2. 'X' \"Hello\" \u00BB");

std::string PartName(Part part)
{
	switch (part) {
		case Part::Delimiter: return "delimiter";
		case Part::String: return "string";
		case Part::Name: return "name";
		case Part::Number: return "number";
		case Part::Comment: return "comment";
		case Part::Keyword: return "keyword";
	}
	return "?";
}

// "delimiter «, number 2., name 'X'": what each span covers, in order.
std::string Described(const QString& line, const QList<Span>& spans)
{
	std::string described;
	for (const Span& span : spans)
		described += (described.empty() ? "" : ", ") + PartName(span.part) + " "
			+ line.mid(span.start, span.length).toStdString();
	return described;
}

TEST(ProgramText, EachLineIsColouredByItsParts)
{
	using ProgramText::LineState;
	struct Row {
		const char* line;
		LineState before;
		const char* spans;
		LineState after;
	};
	const Row rows[] = {
		{"\u00AB 2. 'X' \"Hello\" \u00BB", LineState::Plain, "delimiter \u00AB, number 2., name 'X', string \"Hello\", delimiter \u00BB", LineState::Plain},
		{"\u2192 a b \u00ABa b +\u00BB", LineState::Plain, "keyword \u2192, delimiter \u00AB, delimiter \u00BB", LineState::Plain},
		{"IF X 0 > THEN 1 ELSE -1.5E-3 END", LineState::Plain, "keyword IF, number 0, keyword THEN, number 1, keyword ELSE, number -1.5E-3, keyword END", LineState::Plain},
		{"1 10 FOR i i NEXT 1 5 START 2 STEP", LineState::Plain, "number 1, number 10, keyword FOR, keyword NEXT, number 1, number 5, keyword START, number 2, keyword STEP", LineState::Plain},
		{"DO x UNTIL y END WHILE t REPEAT u END", LineState::Plain, "keyword DO, keyword UNTIL, keyword END, keyword WHILE, keyword REPEAT, keyword END", LineState::Plain},
		{"CASE IFERR ENDX IFx", LineState::Plain, "keyword CASE, keyword IFERR", LineState::Plain},
		{"{ 1 \"two\" } [ 3 ] (1.,2.)", LineState::Plain, "delimiter {, number 1, string \"two\", delimiter }, delimiter [, number 3, delimiter ], delimiter (, delimiter )", LineState::Plain},
		{"# FF00h #1Fh 1.2.3", LineState::Plain, "number #1Fh", LineState::Plain},
		{"DUP @ keeps it @ DROP @ to the end", LineState::Plain, "comment @ keeps it @, comment @ to the end", LineState::Plain},
		{"\"IF @ 1 'q'\" END", LineState::Plain, "string \"IF @ 1 'q'\", keyword END", LineState::Plain},
		{"\"a string that goes on", LineState::Plain, "string \"a string that goes on", LineState::InString},
		{"still in it\" 42", LineState::InString, "string still in it\", number 42", LineState::Plain},
		{"no end here", LineState::InString, "string no end here", LineState::InString},
		{"'unclosed name", LineState::Plain, "name 'unclosed name", LineState::Plain},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.line);
		QString line = QString::fromUtf8(row.line);
		LineState after = LineState::Plain;
		EXPECT_EQ(Described(line, ProgramText::SpansOfLine(line, row.before, &after)), row.spans);
		EXPECT_EQ(after, row.after);
	}
}

TEST(ProgramText, DelimitersMatchTheirPairOutsideStringsAndComments)
{
	const QString text = QString::fromUtf8("\u00AB { 1 \"}\" } @ ] @\n[ 2 \u00AB 3 \u00BB ] ) \u00BB");
	auto at = [&](const char* character, int nth) {
		int place = -1;
		for (int i = 0; i <= nth; i++)
			place = int(text.indexOf(QString::fromUtf8(character), place + 1));
		return place;
	};
	struct Row {
		const char* what;
		int position;
		std::optional<int> match;
	};
	const Row rows[] = {
		{"the outer program", at("\u00AB", 0), at("\u00BB", 1)},
		{"its end, back", at("\u00BB", 1), at("\u00AB", 0)},
		{"the list, past the string's brace", at("{", 0), at("}", 1)},
		{"the array on the next line", at("[", 0), at("]", 1)},
		{"the inner program", at("\u00AB", 1), at("\u00BB", 0)},
		{"a brace inside a string", at("}", 0), std::nullopt},
		{"a bracket inside a comment", at("]", 0), std::nullopt},
		{"a stray parenthesis", at(")", 0), std::nullopt},
		{"no delimiter", at("1", 0), std::nullopt},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		ASSERT_GE(row.position, 0);
		EXPECT_EQ(ProgramText::MatchingDelimiter(text, row.position), row.match);
	}
}

TEST(ProgramText, TheFirstCharacterTheCalculatorLacksIsFoundByLineAndColumn)
{
	struct Row {
		const char* text;
		int line, column;  // 0: none
		const char* character;
	};
	const Row rows[] = {
		{"\u00AB \u2192 a \u00AB a \u221A \u03C0 \u00BB \u00BB", 0, 0, ""},
		{"\u00AB\n  1 \u2603 2\n\u00BB", 2, 5, "\u2603"},
		{"\u00E9\u00E8\u00A0 \u20AC", 1, 5, "\u20AC"},
		{"ok\nok\n\U0001F600 x", 3, 1, "\U0001F600"},
		{"a\tb\u0416", 1, 4, "\u0416"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.text);
		std::optional<ProgramText::Foreign> found = ProgramText::FirstForeignCharacter(QString::fromUtf8(row.text));
		if (row.line == 0) {
			EXPECT_FALSE(found);
			continue;
		}
		ASSERT_TRUE(found);
		EXPECT_EQ(found->line, row.line);
		EXPECT_EQ(found->column, row.column);
		EXPECT_EQ(found->character.toStdString(), row.character);
	}
}

struct Editing : ::testing::Test {
	void SetUp() override
	{
		App();
		Clock::SetSpeedup(10);
		sim::Options options;
		options.memory = sim::DefaultMemory();
		sim::RegisterSimulatorDevice(options);
		char pattern[] = "/tmp/quillon-editor.XXXXXX";
		directory = mkdtemp(pattern);
		Settings settings(directory);
		settings.fDevName = sim::kDeviceName;
		settings.fReadStart = true;
		ASSERT_TRUE(settings.Save());
		frontEnd = std::make_unique<QtFrontEnd>();
		HPApp::Options appOptions;
		appOptions.settingsDirectory = directory;
		app = std::make_unique<HPApp>(*frontEnd, appOptions);
		frontEnd->SetApplication(app.get());
		app->Start();
		ASSERT_TRUE(Idle());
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

	bool Idle() { return WaitFor([&] { return app->WaitUntilIdle(std::chrono::milliseconds(0)); }, 60s); }
	HPWindow* Window() { return frontEnd->Window(); }
	std::shared_ptr<sim::VirtualCalculator> Calculator() { return sim::SimulatorInstance(); }
	void Choose(uint32_t code)
	{
		EXPECT_TRUE(WaitFor([&] { return Window()->Action(code)->isEnabled(); })) << FourCCText(code);
		Window()->Action(code)->trigger();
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
	// HELLO opened in its editor through the Commands menu.
	EditorWindow* OpenHello()
	{
		Select("HELLO");
		Choose(AppMessage::kEdit);
		EditorWindow* editor = WaitForWindow<EditorWindow>();
		EXPECT_TRUE(Idle());
		return editor;
	}
	// The editor's text replaced as by typing.
	void Type(EditorWindow* editor, const QString& text)
	{
		editor->Editor()->selectAll();
		editor->Editor()->insertPlainText(text);
	}
	// The calculator's text of a variable, in UTF-8.
	std::string TextOnCalculator(const std::string& name)
	{
		std::optional<sim::Object> object = Calculator()->Variable(name);
		return object ? QString::fromLatin1(object->text.data(), qsizetype(object->text.size())).toStdString()
					  : std::string("(none)");
	}
	// The text jobs' temporary variables (QTXTn, QERRn) left in HOME.
	std::vector<std::string> Temporaries()
	{
		std::vector<std::string> left;
		for (const sim::Object& entry : Calculator()->MemoryState().home.entries) {
			if (entry.name.rfind("QTXT", 0) == 0 || entry.name.rfind("QERR", 0) == 0)
				left.push_back(entry.name);
		}
		return left;
	}
	bool SavedAndIdle(EditorWindow* editor)
	{
		return WaitFor([&] { return !editor->Saving(); }, 60s) && Idle();
	}

	std::string directory;
	std::unique_ptr<QtFrontEnd> frontEnd;
	std::unique_ptr<HPApp> app;
};

TEST_F(Editing, AProgramIsOpenedChangedAndCompiledBackUnderItsName)
{
	EditorWindow* editor = OpenHello();
	ASSERT_NE(editor, nullptr);
	EXPECT_EQ(editor->Text(), kHello);
	EXPECT_EQ(editor->windowTitle().toStdString(), "HELLO[*] in HOME \u2014 Quillon");
	EXPECT_FALSE(editor->isWindowModified());
	EXPECT_TRUE(editor->Editor()->font().fixedPitch() || QFontInfo(editor->Editor()->font()).fixedPitch());
	EXPECT_EQ(editor->PlaceLine()->text(), "Line 1, Column 1");
	EXPECT_EQ(editor->MarkedPair(), (QList<int>{0, int(kHello.size()) - 1})) << "« and its »";
	size_t executedBefore = Calculator()->Requests().size();

	// Typing marks the window; undo takes the change back, redo again.
	const QString changed = QString::fromUtf8("\u00AB 3. 'X' \"Hello\"\n  \u2192 a \u00AB a \u00BB \u00BB");
	Type(editor, changed);
	EXPECT_TRUE(editor->isWindowModified());
	editor->Editor()->undo();
	EXPECT_EQ(editor->Text(), kHello);
	EXPECT_FALSE(editor->isWindowModified()) << "back to what was opened";
	editor->Editor()->redo();
	EXPECT_EQ(editor->Text(), changed);
	QTextCursor cursor = editor->Editor()->textCursor();
	cursor.setPosition(int(changed.indexOf(QChar(0x2192))));
	editor->Editor()->setTextCursor(cursor);
	EXPECT_EQ(editor->PlaceLine()->text(), "Line 2, Column 3");

	// Find: the next "a" after the cursor, then round to the first.
	editor->FindLine()->setText("a");
	ASSERT_TRUE(editor->FindNext());
	EXPECT_EQ(editor->Editor()->textCursor().selectionStart(), changed.indexOf(" a ") + 1);

	QTest::keyClick(editor->Editor(), Qt::Key_S, Qt::ControlModifier);
	ASSERT_TRUE(SavedAndIdle(editor));
	EXPECT_GT(Calculator()->Requests().size(), executedBefore);
	EXPECT_TRUE(editor->ProblemLine()->isHidden()) << editor->ProblemLine()->text().toStdString();
	EXPECT_FALSE(editor->isWindowModified());
	std::optional<sim::Object> hello = Calculator()->Variable("HELLO");
	ASSERT_TRUE(hello);
	EXPECT_EQ(hello->kind, sim::kProgram);
	EXPECT_EQ(hello->text, "\xAB 3. 'X' \"Hello\"\n  \x8D a \xAB a \xBB \xBB");
	EXPECT_EQ(Temporaries(), std::vector<std::string>{});

	// Saved: it closes without a question.
	editor->close();
	EXPECT_TRUE(WaitFor([&] { return Visible<EditorWindow>().isEmpty(); }));
}

// The save's progress window, a dialog of the main window, hands the focus
// to the main window as it closes: the editor, whose save it was, comes
// forward again to show how it went.
TEST_F(Editing, TheEditorComesForwardAgainAfterItsSave)
{
	EditorWindow* editor = OpenHello();
	ASSERT_NE(editor, nullptr);
	editor->activateWindow();
	ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == editor; }));
	Type(editor, QString::fromUtf8("\u00AB 4. \u00BB"));
	QTest::keyClick(editor->Editor(), Qt::Key_S, Qt::ControlModifier);
	ASSERT_TRUE(SavedAndIdle(editor));
	EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == editor; }))
		<< "active: " << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : "none");
	EXPECT_FALSE(editor->isWindowModified());
}

// Edit on a variable whose editor is open brings that window forward, with
// what was typed in it, rather than a second window on the same variable;
// once it is closed, Edit opens one again.
TEST_F(Editing, EditingAVariableAlreadyOpenBringsItsWindowForward)
{
	EditorWindow* editor = OpenHello();
	ASSERT_NE(editor, nullptr);
	const QString typed = QString::fromUtf8("\u00AB 5. \u00BB");
	Type(editor, typed);
	Window()->activateWindow();
	ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == Window(); }));

	Select("HELLO");
	Choose(AppMessage::kEdit);
	ASSERT_TRUE(Idle());
	EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == editor; }));
	EXPECT_EQ(Visible<EditorWindow>().size(), 1);
	EXPECT_EQ(editor->Text(), typed) << "what was typed stays";

	editor->Editor()->undo();
	ASSERT_FALSE(editor->isWindowModified());
	editor->close();
	ASSERT_TRUE(WaitFor([&] { return Visible<EditorWindow>().isEmpty(); }));
	EditorWindow* again = OpenHello();
	ASSERT_NE(again, nullptr);
	EXPECT_EQ(again->Text(), kHello);
}

TEST_F(Editing, ClosingWithChangesAsksSaveDiscardOrCancel)
{
	EditorWindow* editor = OpenHello();
	ASSERT_NE(editor, nullptr);
	QPointer<EditorWindow> kept(editor);
	const QString first = QString::fromUtf8("\u00AB 4. \u00BB");
	Type(editor, first);

	// Quitting says what would be lost.
	Choose(AppMessage::kQuit);
	AlertSeen quit = Answer("Not now.");
	EXPECT_EQ(quit.text.rfind("An editor window holds changes not saved to the calculator", 0), 0u) << quit.text;
	ASSERT_TRUE(Idle());
	ASSERT_TRUE(kept);

	struct Row {
		const char* button;  // null: Escape
		bool closes;
		const char* onCalculator;
	};
	const Row rows[] = {
		{nullptr, false, "\xAB 2. 'X' \"Hello\" \xBB"},
		{"Cancel", false, "\xAB 2. 'X' \"Hello\" \xBB"},
		{"Save", true, "\xAB 4. \xBB"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.button ? row.button : "Escape");
		ASSERT_TRUE(kept);
		kept->close();
		QMessageBox* question = WaitForAlert();
		ASSERT_NE(question, nullptr);
		AlertSeen seen = Describe(question);
		EXPECT_EQ(seen.text, "Save the changes to HELLO on the calculator before closing?");
		EXPECT_EQ(seen.buttons.size(), 3u);
		if (row.button == nullptr)
			QTest::keyClick(question, Qt::Key_Escape);
		else
			ASSERT_TRUE(Press(question, row.button));
		if (row.closes) {
			EXPECT_TRUE(WaitFor([&] { return kept.isNull(); }, 60s));
		} else {
			Spin(kQuiet);
			ASSERT_TRUE(kept);
			EXPECT_TRUE(kept->isVisible());
			EXPECT_EQ(kept->Text(), first) << "the text stays as written";
		}
		ASSERT_TRUE(Idle());
		std::optional<sim::Object> hello = Calculator()->Variable("HELLO");
		ASSERT_TRUE(hello);
		EXPECT_EQ(hello->text, row.onCalculator);
	}

	// Discard: the window goes, the calculator keeps what it had.
	editor = OpenHello();
	ASSERT_NE(editor, nullptr);
	EXPECT_EQ(editor->Text(), QString::fromUtf8("\u00AB 4. \u00BB"));
	kept = editor;
	Type(editor, QString::fromUtf8("\u00AB 5. \u00BB"));
	editor->close();
	ASSERT_TRUE(Press(WaitForAlert(), "Discard"));
	EXPECT_TRUE(WaitFor([&] { return kept.isNull(); }));
	ASSERT_TRUE(Idle());
	EXPECT_EQ(Calculator()->Variable("HELLO")->text, "\xAB 4. \xBB");
}

TEST_F(Editing, AVariableChangedOnTheCalculatorIsNotOverwrittenUnasked)
{
	EditorWindow* editor = OpenHello();
	ASSERT_NE(editor, nullptr);
	// Meanwhile, on the calculator: HELLO becomes another program.
	auto changeOnCalculator = [&] {
		sim::Memory memory = Calculator()->MemoryState();
		for (sim::Object& entry : memory.home.entries) {
			if (entry.name == "HELLO") {
				entry.data.insert(entry.data.end(), {0x11, 0x22, 0x33, 0x44});
				if (entry.nibbles != 0)
					entry.nibbles += 8;
				entry.text = "\xAB 99. \xBB";
			}
		}
		Calculator()->SetMemory(memory);
	};
	changeOnCalculator();
	Type(editor, QString::fromUtf8("\u00AB 6. \u00BB"));

	editor->Save();
	AlertSeen asked = Answer("Cancel", 60s);
	EXPECT_NE(asked.text.find("HELLO has changed on the calculator since you opened it here"), std::string::npos)
		<< asked.text;
	EXPECT_EQ(asked.buttons, (std::vector<std::string>{"Overwrite", "Cancel"}));
	ASSERT_TRUE(SavedAndIdle(editor));
	EXPECT_EQ(Calculator()->Variable("HELLO")->text, "\xAB 99. \xBB") << "cancelled: left as it was";
	EXPECT_TRUE(editor->isWindowModified());

	editor->Save();
	Answer("Overwrite", 60s);
	ASSERT_TRUE(SavedAndIdle(editor));
	EXPECT_EQ(Calculator()->Variable("HELLO")->text, "\xAB 6. \xBB");
	EXPECT_FALSE(editor->isWindowModified());

	// Saved again with nothing changed meanwhile: no question.
	Type(editor, QString::fromUtf8("\u00AB 7. \u00BB"));
	editor->Save();
	ASSERT_TRUE(SavedAndIdle(editor));
	EXPECT_TRUE(Visible<QMessageBox>().isEmpty());
	EXPECT_EQ(Calculator()->Variable("HELLO")->text, "\xAB 7. \xBB");
}

TEST_F(Editing, ATextTheCalculatorCannotTakeIsRefusedAndKeptAsWritten)
{
	EditorWindow* editor = OpenHello();
	ASSERT_NE(editor, nullptr);

	// A character the calculator lacks: nothing goes, the cursor is on it.
	const QString snowman = QString::fromUtf8("\u00AB 1\n  2 \u2603 \u00BB");
	Type(editor, snowman);
	size_t requests = Calculator()->Requests().size();
	editor->Save();
	EXPECT_FALSE(editor->Saving());
	EXPECT_EQ(editor->ProblemLine()->text().toStdString(),
		"Line 2, column 5: the calculator has no character \u201C\u2603\u201D (U+2603); nothing was sent.");
	EXPECT_EQ(editor->Editor()->textCursor().selectionStart(), snowman.indexOf(QChar(0x2603)));
	EXPECT_EQ(editor->PlaceLine()->text(), "Line 2, Column 6") << "the cursor after the selected character";
	Spin(kQuiet);
	EXPECT_EQ(Calculator()->Requests().size(), requests);

	// A text the calculator's compile refuses: its words in the window,
	// the text as written, nothing stored.
	sim::Faults faults;
	faults.refuseCompile = true;
	Calculator()->SetFaults(faults);
	const QString good = QString::fromUtf8("\u00AB 8. \u00BB");
	Type(editor, good);
	editor->Save();
	ASSERT_TRUE(SavedAndIdle(editor));
	EXPECT_TRUE(editor->ProblemLine()->isVisible());
	EXPECT_NE(editor->ProblemLine()->text().indexOf("Nothing was stored as HELLO"), -1)
		<< editor->ProblemLine()->text().toStdString();
	// The variable's name, never the file the text went through.
	EXPECT_EQ(editor->ProblemLine()->text().indexOf("The calculator could not compile HELLO: Invalid Syntax."), 0)
		<< editor->ProblemLine()->text().toStdString();
	EXPECT_TRUE(Visible<QMessageBox>().isEmpty()) << "said in the editor, not in an alert";
	EXPECT_EQ(editor->Text(), good);
	EXPECT_TRUE(editor->isWindowModified());
	EXPECT_EQ(Calculator()->Variable("HELLO")->text, "\xAB 2. 'X' \"Hello\" \xBB");
	EXPECT_EQ(Temporaries(), std::vector<std::string>{}) << "the text's temporary purged";

	Calculator()->SetFaults({});
	editor->Save();
	ASSERT_TRUE(SavedAndIdle(editor));
	EXPECT_TRUE(editor->ProblemLine()->isHidden());
	EXPECT_EQ(Calculator()->Variable("HELLO")->text, "\xAB 8. \xBB");
}

TEST_F(Editing, ANewProgramIsNamedThenWrittenAndStored)
{
	size_t before = Calculator()->MemoryState().home.entries.size();
	Choose(AppMessage::kNewProgram);
	QWidget* dialog = nullptr;
	ASSERT_TRUE(WaitFor([&] {
		dialog = QApplication::activeModalWidget();
		return dialog != nullptr;
	}));
	auto* line = dialog->findChild<QLineEdit*>();
	ASSERT_NE(line, nullptr);
	line->setText("SQUARE");
	QTest::keyClick(line, Qt::Key_Return);
	EditorWindow* editor = WaitForWindow<EditorWindow>();
	ASSERT_NE(editor, nullptr);
	ASSERT_TRUE(Idle());
	EXPECT_TRUE(editor->isWindowModified()) << "not on the calculator yet";
	EXPECT_EQ(editor->windowTitle().toStdString(), "SQUARE[*] in HOME \u2014 Quillon");
	Type(editor, QString::fromUtf8("\u00AB DUP * \u00BB"));
	const uint64_t freeBefore = Calculator()->FreeMemory();
	editor->Save();
	ASSERT_TRUE(SavedAndIdle(editor));
	EXPECT_FALSE(editor->isWindowModified()) << editor->ProblemLine()->text().toStdString();
	// The free memory read again with the listing after the save.
	EXPECT_LT(Calculator()->FreeMemory(), freeBefore);
	EXPECT_EQ(Window()->windowTitle().toStdString(),
		"Quillon: " + std::to_string(Calculator()->FreeMemory()) + " bytes free");
	std::optional<sim::Object> square = Calculator()->Variable("SQUARE");
	ASSERT_TRUE(square);
	EXPECT_EQ(square->kind, sim::kProgram);
	EXPECT_EQ(Calculator()->MemoryState().home.entries.size(), before + 1) << "no temporary left";
}

}  // namespace

TEST_F(Editing, AStringIsNotOpenedForItsTextWouldRunAsACommandLine)
{
	// The text of a string is its characters: compiled back, they would be
	// run, not kept. The window says so and asks nothing of the calculator.
	Calculator()->ClearTranscript();
	Select("NOTE");
	Choose(AppMessage::kEdit);
	QMessageBox* alert = WaitForWindow<QMessageBox>();
	ASSERT_NE(alert, nullptr);
	EXPECT_NE(alert->text().toStdString().find("NOTE is a string"), std::string::npos) << alert->text().toStdString();
	alert->accept();
	EXPECT_TRUE(Idle());
	EXPECT_TRUE(Visible<EditorWindow>().isEmpty());
	EXPECT_TRUE(Temporaries().empty());
	EXPECT_EQ(Calculator()->Variable("NOTE")->data, sim::DefaultMemory().home.Find("NOTE")->data);
}

TEST_F(Editing, ALibraryIsRefusedAtOnceWithoutWaitingOnTheCalculator)
{
	// A library has no text the calculator shows: refused before anything
	// goes to the calculator, rather than waited on and pointed at a stack.
	Calculator()->ClearTranscript();
	Select("UTILS");
	Choose(AppMessage::kEdit);
	QMessageBox* alert = WaitForWindow<QMessageBox>();
	ASSERT_NE(alert, nullptr);
	EXPECT_NE(alert->text().toStdString().find("UTILS is a library"), std::string::npos) << alert->text().toStdString();
	alert->accept();
	EXPECT_TRUE(Idle());
	EXPECT_TRUE(Visible<EditorWindow>().isEmpty());
	EXPECT_TRUE(Temporaries().empty());
	EXPECT_TRUE(Calculator()->Transcript().empty());
}
