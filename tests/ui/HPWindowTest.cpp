// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: its menus and shortcuts, its sizes, the list's sorting by
// header clicks, its keys, double-clicks and drops, and how rows look.
#include "desktop/Messages.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/Rows.h"
#include "tests/ui/UiSupport.h"
#include "ui/DirModel.h"
#include "ui/FolderPane.h"
#include "ui/HPWindow.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

using namespace uitest;

uint32_t Code(const std::string& text)
{
	uint32_t code = 0;
	for (char c : text)
		code = (code << 8) | uint8_t(c);
	return code;
}

struct MainWindow : ::testing::Test {
	void SetUp() override
	{
		App();
		window = std::make_unique<HPWindow>([this](const Message& m) { posted.PostMessage(m); });
		window->show();
		window->activateWindow();
		ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
	}

	void AddRows(const std::vector<std::string>& lines)
	{
		for (const std::string& line : lines)
			window->AddItem(RowOf(line));
		window->SortItems();
	}

	std::vector<std::string> Names() const
	{
		std::vector<std::string> names;
		for (size_t i = 0; i < window->Model()->Count(); i++)
			names.push_back(window->Model()->Item(int(i)).name);
		return names;
	}

	// What was posted since the last Forget.
	std::vector<std::string> Codes()
	{
		std::vector<std::string> codes;
		std::vector<Message> all = posted.Posted();
		for (size_t i = forgotten; i < all.size(); i++)
			codes.push_back(FourCCText(all[i].what));
		return codes;
	}
	void Forget() { forgotten = posted.Count(); }
	size_t forgotten = 0;

	void ClickHeader(int column, Qt::KeyboardModifiers modifiers)
	{
		QHeaderView* header = window->List()->header();
		QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
		QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, at);
	}

	// As the window system delivers one: a click, then the second press.
	void DoubleClick(QPoint at)
	{
		QTest::mouseClick(window->List()->viewport(), Qt::LeftButton, {}, at);
		QTest::mouseDClick(window->List()->viewport(), Qt::LeftButton, {}, at);
	}

	QPoint RowCentre(int row)
	{
		QRect rect = window->List()->visualRect(window->Model()->index(row, 0));
		return rect.center();
	}

	MessageRecorder posted;
	std::unique_ptr<HPWindow> window;
};

// The text a menu or item shows: its mnemonic's "&" is drawn as an
// underline, not as a character.
std::string Shown(const QString& text)
{
	return QString(text).remove('&').toStdString();
}

TEST_F(MainWindow, MenusHoldTheItemsInOrderAndEachShortcutPostsItsCode)
{
	struct Row {
		const char* menu;
		const char* label;
		const char* code;
		QKeyCombination key;
		char mnemonic;  // of the item, in its menu
	};
	const Row rows[] = {
		{"File", "Options", "MOPT", Qt::CTRL | Qt::Key_O, 'O'},
		{"File", "Look at a file…", "MLKF", QKeyCombination(), 'F'},
		{"File", "Quit", "_QRQ", Qt::CTRL | Qt::Key_Q, 'Q'},
		{"Commands", "Send", "MUPL", Qt::CTRL | Qt::Key_S, 'S'},
		{"Commands", "Receive", "MDWN", Qt::CTRL | Qt::Key_D, 'R'},
		{"Commands", "Receive as text…", "MRTX", Qt::CTRL | Qt::SHIFT | Qt::Key_D, 'T'},
		{"Commands", "Look", "MLOK", Qt::CTRL | Qt::Key_L, 'K'},
		{"Commands", "Read dir", "MDIR", Qt::CTRL | Qt::Key_R, 'D'},
		{"Commands", "Edit\u2026", "MEDT", Qt::CTRL | Qt::Key_E, 'I'},
		{"Commands", "New program\u2026", "MNPG", Qt::CTRL | Qt::Key_N, 'N'},
		{"Commands", "Execute command", "MEXE", Qt::CTRL | Qt::SHIFT | Qt::Key_E, 'E'},
		{"Commands", "Previous directory", "MUPD", Qt::CTRL | Qt::Key_Up, 'P'},
		{"Commands", "Delete", "MDEL", QKeyCombination(Qt::Key_Delete), 'L'},
		{"Commands", "Upgrade ROM", "MUGR", Qt::CTRL | Qt::Key_U, 'U'},
		{"Commands", "Back up to folder\u2026", "MBAK", QKeyCombination(), 'B'},
		{"Commands", "Restore from folder\u2026", "MRST", QKeyCombination(), 'O'},
		{"Commands", "Sync folder\u2026", "MSYN", QKeyCombination(), 'Y'},
		{"Help", "About...", "_ABR", QKeyCombination(), 'A'},
	};

	QList<QAction*> menus = window->menuBar()->actions();
	ASSERT_EQ(menus.size(), 4);
	EXPECT_EQ(Shown(menus[0]->text()), "File");
	EXPECT_EQ(Shown(menus[1]->text()), "Commands");
	EXPECT_EQ(Shown(menus[2]->text()), "View");
	EXPECT_EQ(Shown(menus[3]->text()), "Help");
	std::vector<std::string> fileItems;
	for (QAction* action : menus[0]->menu()->actions())
		fileItems.push_back(action->isSeparator() ? "-" : Shown(action->text()));
	EXPECT_EQ(fileItems, (std::vector<std::string>{"Options", "Look at a file…", "-", "Quit"}));

	std::vector<std::string> labels;
	for (QAction* menu : menus) {
		for (QAction* action : menu->menu()->actions()) {
			if (!action->isSeparator())
				labels.push_back(Shown(menu->text()) + "/" + Shown(action->text()));
		}
	}
	std::vector<std::string> expected;
	for (const Row& row : rows) {
		// The window's own items, which post nothing.
		if (std::string(row.menu) == "Help")
			expected.insert(expected.end(), {"View/Show the computer's folder", "Help/Connecting a calculator\u2026"});
		expected.push_back(std::string(row.menu) + "/" + row.label);
	}
	EXPECT_EQ(labels, expected);

	for (const Row& row : rows) {
		SCOPED_TRACE(row.label);
		QAction* action = window->Action(Code(row.code));
		ASSERT_NE(action, nullptr);
		EXPECT_EQ(Shown(action->text()), row.label);
		EXPECT_EQ(action->shortcut(), row.key == QKeyCombination() ? QKeySequence() : QKeySequence(row.key));
		size_t before = posted.Count();
		if (row.key == QKeyCombination())
			action->trigger();
		else
			QTest::keyClick(window->List(), row.key.key(), row.key.keyboardModifiers());
		ASSERT_EQ(posted.Count(), before + 1) << "one message";
		EXPECT_EQ(FourCCText(posted.Posted().back().what), row.code);
	}
	EXPECT_TRUE(window->isVisible()) << "Quit only asks the application";
	// Up a level as in a file manager, besides the menu's own key.
	EXPECT_EQ(window->Action(Code("MUPD"))->shortcuts(),
		(QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Up), QKeySequence(Qt::ALT | Qt::Key_Up),
			QKeySequence(Qt::Key_Backspace)}));
	Forget();
	QTest::keyClick(window->List(), Qt::Key_X, Qt::ControlModifier);
	EXPECT_TRUE(Codes().empty()) << "Ctrl+X cuts elsewhere; here it deletes nothing";

	// From the keyboard alone: Alt and the menu's letter opens it, the
	// item's letter chooses; F10 opens the first menu.
	for (const Row& row : rows) {
		SCOPED_TRACE(std::string("Alt+") + row.menu[0] + ", " + row.mnemonic);
		QMenu* menu = nullptr;
		for (QAction* m : menus) {
			if (Shown(m->text()) == row.menu)
				menu = m->menu();
		}
		ASSERT_NE(menu, nullptr);
		EXPECT_EQ(QKeySequence::mnemonic(window->Action(Code(row.code))->text()),
			QKeySequence(Qt::ALT | Qt::Key(row.mnemonic)));
		size_t before = posted.Count();
		QTest::keyClick(window->List(), Qt::Key(row.menu[0]), Qt::AltModifier);
		ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); })) << "the menu opens";
		QTest::keyClick(menu, Qt::Key(row.mnemonic));
		ASSERT_TRUE(WaitFor([&] { return posted.Count() == before + 1; }));
		EXPECT_EQ(FourCCText(posted.Posted().back().what), row.code);
		EXPECT_TRUE(WaitFor([&] { return !menu->isVisible(); }));
	}
	QTest::keyClick(window->List(), Qt::Key_F10);
	EXPECT_TRUE(WaitFor([&] { return menus[0]->menu()->isVisible(); })) << "F10 opens File";
	QTest::keyClick(menus[0]->menu(), Qt::Key_Escape);
	EXPECT_TRUE(WaitFor([&] { return !menus[0]->menu()->isVisible(); }));
}

TEST_F(MainWindow, ARowsMenuOffersReceiveAndDeleteForTheRowUnderTheMouse)
{
	AddRows({"10\tPRG\tA", "20\tPRG\tB", "30\tDIR\tC"});
	QItemSelectionModel* selection = window->List()->selectionModel();
	auto selectedNames = [&] {
		std::vector<std::string> names;
		for (const DirEntry& item : window->SelectedItems())
			names.push_back(item.name);
		return names;
	};
	auto rightClick = [&](QPoint at) {
		QWidget* viewport = window->List()->viewport();
		QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
		QApplication::sendEvent(viewport, &event);
	};
	struct Row {
		const char* what;
		std::vector<int> selectedBefore;
		int clicked;
		std::vector<std::string> selectedAfter;
		char key;  // the item chosen, by its letter
		const char* code;
	};
	const Row rows[] = {
		{"a row outside the selection becomes it", {0}, 2, {"C"}, 'L', "MDEL"},
		{"a row in the selection keeps it", {0, 2}, 0, {"A", "C"}, 'R', "MDWN"},
		{"with nothing selected", {}, 1, {"B"}, 'R', "MDWN"},
		{"as text", {}, 0, {"A"}, 'T', "MRTX"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		selection->clearSelection();
		for (int r : row.selectedBefore)
			selection->select(window->Model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
		rightClick(RowCentre(row.clicked));
		QMenu* menu = window->OpenRowMenu();
		ASSERT_NE(menu, nullptr);
		ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
		std::vector<std::string> items;
		for (QAction* action : menu->actions())
			items.push_back(Shown(action->text()));
		EXPECT_EQ(items, (std::vector<std::string>{"Receive", "Receive as text…", "Edit…", "Look", "Delete"}));
		EXPECT_EQ(selectedNames(), row.selectedAfter);
		Forget();
		QTest::keyClick(menu, Qt::Key(row.key));
		ASSERT_TRUE(WaitFor([&] { return !Codes().empty(); }));
		EXPECT_EQ(Codes(), std::vector<std::string>{row.code});
		EXPECT_TRUE(WaitFor([&] { return window->OpenRowMenu() == nullptr; })) << "gone once chosen";
	}

	// Below the last row there is no row to offer anything for.
	QRect last = window->List()->visualRect(window->Model()->index(2, 0));
	rightClick(QPoint(last.center().x(), last.bottom() + 3 * last.height()));
	Spin(kQuiet);
	EXPECT_EQ(window->OpenRowMenu(), nullptr);
}

// A row's columns: its name in the calculator's characters as a person
// reads them, its size in bytes.
TEST_F(MainWindow, WhatTheColumnsShow)
{
	AddRows({"1234\tPRG\t\x87R\x8d"});
	DirModel* model = window->Model();
	ASSERT_EQ(model->Count(), 1u);
	EXPECT_EQ(model->data(model->index(0, DirModel::kSize), Qt::DisplayRole).toString().toStdString(), "1234 bytes");
	EXPECT_EQ(model->data(model->index(0, DirModel::kName), Qt::DisplayRole).toString().toStdString(),
		"\u03C0R\u2192");
}

TEST_F(MainWindow, TheLastColumnTakesTheWindowsExtraWidth)
{
	QHeaderView* header = window->List()->header();
	int name = header->sectionSize(DirModel::kName), size = header->sectionSize(DirModel::kSize);
	for (int extra : {0, 240}) {
		SCOPED_TRACE(extra);
		window->resize(window->width() + extra, window->height());
		ASSERT_TRUE(WaitFor([&] {
			return header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2) == window->List()->viewport()->width();
		})) << "the columns fill the list";
		EXPECT_EQ(header->sectionSize(DirModel::kName), name);
		EXPECT_EQ(header->sectionSize(DirModel::kSize), size);
	}
}

TEST_F(MainWindow, SizesComeFromTheFixedFont)
{
	ListMetrics m = ListMetrics::Measure(HPWindow::RowFont());
	QFontMetricsF fixed(HPWindow::RowFont());
	EXPECT_DOUBLE_EQ(m.name, fixed.horizontalAdvance("123456789012345"));
	EXPECT_DOUBLE_EQ(m.size, fixed.horizontalAdvance("123456789 bytes") + 5);
	EXPECT_DOUBLE_EQ(m.kind, fixed.horizontalAdvance(" Graphics object (GROB) ") + 5);
	EXPECT_DOUBLE_EQ(m.total, m.name + m.size + m.kind + 20);

	EXPECT_EQ(window->windowTitle(), "Quillon");
	// The columns, the scroll bar beside them, and some twenty rows.
	int scrollBar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window->List());
	// The calculator's side has room for its columns; the computer's folder
	// takes what is left.
	EXPECT_GE(window->List()->width(), int(std::lround(m.total)) + scrollBar);
	EXPECT_EQ(window->height(), 440);
	EXPECT_EQ(window->List()->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
	EXPECT_FALSE(window->List()->horizontalScrollBar()->isVisible()) << "an empty list needs no scroll bar";
	EXPECT_EQ(window->List()->minimumWidth(), int(std::ceil(m.total * 0.5)));
	EXPECT_EQ(window->List()->minimumHeight(), 100);

	QHeaderView* header = window->List()->header();
	const char* labels[] = {"Name", "Size", "Kind"};
	const double widths[] = {m.name, m.size, m.kind};
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(window->Model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), labels[i]);
		if (i < 2)
			EXPECT_EQ(header->sectionSize(i), int(std::lround(widths[i])));
		else
			EXPECT_GE(header->sectionSize(i), int(std::lround(widths[i]))) << "the last takes what is left";
	}
	EXPECT_EQ(header->minimumSectionSize(), 20);
	EXPECT_EQ(window->Model()->Keys(), (std::vector<DirModel::SortKey>{{0, false}})) << "by name at first";

	// Never laid out smaller than the list's minimum.
	window->resize(10, 10);
	QCoreApplication::processEvents();
	EXPECT_GE(window->List()->width(), window->List()->minimumWidth());
	EXPECT_GE(window->List()->height(), 100);
}

TEST_F(MainWindow, HeaderClicksAndShiftClicksSortByOneOrSeveralKeys)
{
	AddRows({"500\tPRG\talpha", "20\tDIR\tBeta", "20\tPRG\tgamma", "500\tLIST\tdelta", "10\tSTRNG\tAlpha"});
	ASSERT_EQ(Names(), (std::vector<std::string>{"alpha", "Alpha", "Beta", "delta", "gamma"}))
		<< "by name ignoring case; equal names keep their order";

	struct Step {
		const char* what;
		int column;
		bool shift;
		std::vector<DirModel::SortKey> keys;
		std::vector<std::string> names;
	};
	const Step steps[] = {
		{"Size: the only key, larger first", 1, false, {{1, false}}, {"alpha", "delta", "Beta", "gamma", "Alpha"}},
		{"Size again: reversed", 1, false, {{1, true}}, {"Alpha", "Beta", "gamma", "alpha", "delta"}},
		{"Shift Kind: a further key", 2, true, {{1, true}, {2, false}}, {"Alpha", "Beta", "gamma", "delta", "alpha"}},
		{"Shift Kind again: that key reversed", 2, true, {{1, true}, {2, true}}, {"Alpha", "gamma", "Beta", "alpha", "delta"}},
		{"Shift Size: the first key reversed", 1, true, {{1, false}, {2, true}}, {"alpha", "delta", "gamma", "Beta", "Alpha"}},
		{"Kind, not the first key: the only key", 2, false, {{2, false}}, {"Beta", "delta", "alpha", "gamma", "Alpha"}},
		{"Name: the only key", 0, false, {{0, false}}, {"alpha", "Alpha", "Beta", "delta", "gamma"}},
		{"Name again: reversed", 0, false, {{0, true}}, {"gamma", "delta", "Beta", "alpha", "Alpha"}},
	};
	// The selected row stays selected wherever it moves.
	window->List()->selectionModel()->select(window->Model()->index(2, 0),
		QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
	for (const Step& step : steps) {
		SCOPED_TRACE(step.what);
		ClickHeader(step.column, step.shift ? Qt::ShiftModifier : Qt::NoModifier);
		EXPECT_EQ(window->Model()->Keys(), step.keys);
		EXPECT_EQ(Names(), step.names);
		std::vector<DirEntry> selected = window->SelectedItems();
		ASSERT_EQ(selected.size(), 1u);
		EXPECT_EQ(selected[0].name, "Beta");
		QHeaderView* header = window->List()->header();
		EXPECT_EQ(header->sortIndicatorSection(), step.keys.front().column);
		EXPECT_EQ(header->sortIndicatorOrder(), step.keys.front().reversed ? Qt::DescendingOrder : Qt::AscendingOrder);
	}
	EXPECT_TRUE(posted.Posted().empty()) << "sorting is the window's own business";
}

// The keys and clicks of a file manager: Delete deletes, Backspace and
// Alt+Up go up, a double-click or Enter opens a folder and looks at
// anything else, Space looks.
TEST_F(MainWindow, DeleteDeletesBackspaceGoesUpAndADoubleClickOpensOrLooks)
{
	// On an empty list too: the application reports the missing selection.
	QTest::keyClick(window->List(), Qt::Key_Delete);
	QTest::keyClick(window->List(), Qt::Key_Backspace);
	QTest::keyClick(window->List(), Qt::Key_Up, Qt::AltModifier);
	QTest::keyClick(window->List(), Qt::Key_Return);
	QTest::keyClick(window->List(), Qt::Key_Space);
	EXPECT_EQ(Codes(), (std::vector<std::string>{"MDEL", "MUPD", "MUPD"}))
		<< "Enter or Space with no row selected does nothing";

	AddRows({"20\tDIR\tGAMES", "300\tPRG\tHELLO"});
	Forget();
	QTest::keyClick(window->List(), Qt::Key_A);
	QTest::keyClick(window->List(), Qt::Key_Down);
	EXPECT_TRUE(Codes().empty()) << "other keys act as in a plain list";

	struct Row {
		int row;
		const char* name;
		const char* code;
	} rows[] = {
		{0, "GAMES", "MLST"},  // a directory is entered
		{1, "HELLO", "MLOK"},  // a variable is looked at
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		Forget();
		DoubleClick(RowCentre(row.row));
		EXPECT_EQ(Codes(), (std::vector<std::string>{row.code})) << "one message a double-click";
		ASSERT_EQ(window->SelectedItems().size(), 1u);
		EXPECT_EQ(window->SelectedItems()[0].name, row.name);
		QTest::keyClick(window->List(), Qt::Key_Enter);
		EXPECT_EQ(Codes(), (std::vector<std::string>{row.code, row.code})) << "Enter as a double-click";
	}

	Forget();
	QTest::keyClick(window->List(), Qt::Key_Delete);
	QTest::keyClick(window->List(), Qt::Key_Backspace);
	QTest::keyClick(window->List(), Qt::Key_Space);
	EXPECT_EQ(Codes(), (std::vector<std::string>{"MDEL", "MUPD", "MLOK"})) << "Space looks";
	ASSERT_EQ(window->SelectedItems().size(), 1u) << "the keys leave the selection alone";
	EXPECT_EQ(window->SelectedItems()[0].name, "HELLO");

	// Below the last row there is nothing to open.
	Forget();
	QPoint below = RowCentre(1) + QPoint(0, 60);
	DoubleClick(below);
	EXPECT_TRUE(Codes().empty());
}

// While a command runs, the commands that would only wait behind it are
// off, and the list's keys, double-clicks and drops post nothing; Quit stays.
TEST_F(MainWindow, WhileACommandRunsNoOtherCanBeGivenAndAllComeBackAfter)
{
	AddRows({"20\tDIR\tGAMES", "300\tPRG\tHELLO"});
	window->List()->selectionModel()->select(window->Model()->index(1, 0),
		QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
	window->SetRunning(true);
	for (const char* code : {"MOPT", "MLKF", "MUPL", "MDWN", "MRTX", "MLOK", "MDIR", "MEXE", "MUPD", "MDEL", "MUGR",
			 "MBAK", "MRST", "_ABR"}) {
		SCOPED_TRACE(code);
		EXPECT_FALSE(window->Action(Code(code))->isEnabled());
	}
	EXPECT_TRUE(window->Action(Code("_QRQ"))->isEnabled()) << "the application asks once the command is over";
	Forget();
	QTest::keyClick(window->List(), Qt::Key_L, Qt::ControlModifier);
	QTest::keyClick(window->List(), Qt::Key_Delete);
	QTest::keyClick(window->List(), Qt::Key_Backspace);
	QTest::keyClick(window->List(), Qt::Key_Return);
	QTest::keyClick(window->List(), Qt::Key_Space);
	DoubleClick(RowCentre(1));
	EXPECT_EQ(window->DragData(), nullptr) << "no row goes out";
	QMimeData data;
	data.setUrls({QUrl::fromLocalFile("/tmp/some-file")});
	QDragEnterEvent enter(window->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
	QApplication::sendEvent(window.get(), &enter);
	EXPECT_FALSE(enter.isAccepted()) << "no drop";
	EXPECT_TRUE(Codes().empty());

	window->SetRunning(false);
	for (QAction* action : window->findChildren<QAction*>()) {
		// The toolbar's Send waits for files chosen on the left.
		if (action == window->Tool(Code("MUPL")))
			continue;
		if (!action->isSeparator() && action->menu() == nullptr) {
			EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
		}
	}
	QTest::keyClick(window->List(), Qt::Key_L, Qt::ControlModifier);
	EXPECT_EQ(Codes(), std::vector<std::string>{"MLOK"});
}

// Every kind by the name Look gives it, the listing's word as its tooltip;
// sizes as Look says them, to the half byte, right-aligned under a header
// that stands over them.
TEST_F(MainWindow, TheKindColumnNamesEveryKindAndSizesAreAsLookGivesThem)
{
	struct Row {
		const char* name;
		uint16_t kindBytes;  // the prolog's low bytes
		int32_t nibbles;
		const char* kind;
		const char* size;
	} rows[] = {
		{"A", 0x2933, 21, "Real number", "10.5 bytes"},
		{"B", 0x2614, 16, "Integer", "8 bytes"},
		{"C", 0x2A4E, 15, "Binary integer", "7.5 bytes"},
		{"D", 0x2AFC, 40, "Tagged object", "20 bytes"},
		{"E", 0x2D9D, 81, "Program", "40.5 bytes"},
		{"F", 0x1234, 10, "ELSE", "5 bytes"},  // a prolog nobody knows
	};
	for (const Row& row : rows) {
		DirEntry entry;
		entry.name = row.name;
		entry.kindBytes = row.kindBytes;
		entry.nibbles = row.nibbles;
		entry.size = row.nibbles / 2;
		window->AddItem(entry);
	}
	window->SortItems();
	DirModel* model = window->Model();
	for (int i = 0; i < int(std::size(rows)); i++) {
		SCOPED_TRACE(rows[i].name);
		ASSERT_EQ(model->index(i, DirModel::kName).data().toString(), rows[i].name);
		EXPECT_EQ(model->index(i, DirModel::kKind).data().toString(), rows[i].kind);
		EXPECT_EQ(model->index(i, DirModel::kKind).data(Qt::ToolTipRole).toString(), "ELSE");
		EXPECT_EQ(model->index(i, DirModel::kSize).data().toString(), rows[i].size);
		EXPECT_EQ(model->index(i, DirModel::kSize).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
			Qt::AlignRight);
	}
	EXPECT_EQ(model->headerData(DirModel::kSize, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>()
			& Qt::AlignHorizontal_Mask,
		Qt::AlignRight);
	// A row typed as text: the few words the listing has.
	window->EmptyList();
	AddRows({"30\tSTRNG\tS", "20\tDIR\tD"});
	EXPECT_EQ(model->index(0, DirModel::kKind).data().toString(), "Directory");
	EXPECT_EQ(model->index(1, DirModel::kKind).data().toString(), "String");
	EXPECT_EQ(model->index(1, DirModel::kKind).data(Qt::ToolTipRole).toString(), "STRNG");
	// Sorted by kind: by the name shown.
	ClickHeader(DirModel::kKind, Qt::NoModifier);
	EXPECT_EQ(Names(), (std::vector<std::string>{"D", "S"}));
}

// The window's place, kept between runs: a place a screen shows is taken,
// one no screen shows is not.
TEST_F(MainWindow, ThePlaceKeptIsTakenWhenAScreenShowsIt)
{
	EXPECT_EQ(PlaceText({10, 20, 500, 400}), "10 20 500 400");
	ASSERT_TRUE(ReadPlace("10 20 500 400"));
	EXPECT_EQ(ReadPlace("10 20 500 400")->width, 500);
	for (const char* bad : {"", "10 20 500", "10 20 0 400", "a b c d", "10 20 500 400 7"})
		EXPECT_FALSE(ReadPlace(bad)) << bad;

	QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
	window->SetPlace({screen.x() + 40, screen.y() + 30, 520, 410});
	EXPECT_EQ(window->size(), QSize(520, 410));
	WindowPlace place = window->Place();
	EXPECT_EQ(QSize(place.width, place.height), QSize(520, 410));
	QPoint before = window->pos();
	window->SetPlace({screen.right() + 5000, screen.bottom() + 5000, 300, 300});
	EXPECT_EQ(window->pos(), before) << "off every screen: not taken";
	EXPECT_EQ(window->size(), QSize(520, 410));
}

TEST_F(MainWindow, SeveralRowsAreSelectedAndComeBackInListOrder)
{
	AddRows({"1\tPRG\tC", "2\tPRG\tA", "3\tPRG\tD", "4\tPRG\tB"});
	QTest::mouseClick(window->List()->viewport(), Qt::LeftButton, {}, RowCentre(3));
	QTest::mouseClick(window->List()->viewport(), Qt::LeftButton, Qt::ControlModifier, RowCentre(0));
	QTest::mouseClick(window->List()->viewport(), Qt::LeftButton, Qt::ControlModifier, RowCentre(2));
	std::vector<std::string> names;
	for (const DirEntry& item : window->SelectedItems())
		names.push_back(item.name);
	EXPECT_EQ(names, (std::vector<std::string>{"A", "C", "D"}));
	window->EmptyList();
	EXPECT_TRUE(window->SelectedItems().empty());
	EXPECT_EQ(window->Model()->Count(), 0u);
}

TEST_F(MainWindow, NamesInTheCalculatorsCharactersShowAsUnicodeAndKeepTheirBytes)
{
	const std::string arrowPi = "\x8D\x87";
	AddRows({"12\tPRG\t" + arrowPi, "7\tSTRNG\tA\x85" "B"});
	QModelIndex shown = window->Model()->index(1, 0);
	EXPECT_EQ(shown.data().toString(), QString::fromUtf8("\u2192\u03C0"));
	EXPECT_EQ(window->Model()->index(0, 0).data().toString(), QString::fromUtf8("A\u03A3B"));
	window->List()->selectionModel()->select(shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
	ASSERT_EQ(window->SelectedItems().size(), 1u);
	EXPECT_EQ(window->SelectedItems()[0].name, arrowPi) << "the bytes the calculator sent, to send back";
}

TEST_F(MainWindow, RowsInTheFixedFontAndThePalettesColoursReadableLightAndDark)
{
	AddRows({"1234\tPRG\tMYPROG", "5\tLIST\tOTHER", "77\tDIR\tGAMES"});
	DirModel* model = window->Model();
	EXPECT_EQ(model->index(1, 1).data().toString(), "1234 bytes") << "sorted: GAMES, MYPROG, OTHER";
	EXPECT_EQ(model->index(1, 2).data().toString(), "Program");
	EXPECT_EQ(model->index(0, 0).data(Qt::FontRole).value<QFont>(), HPWindow::RowFont());
	EXPECT_GE(window->List()->visualRect(model->index(0, 0)).height(), 18);
	window->List()->selectionModel()->select(model->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

	// What the user sees in a cell: its background (the colour most of it
	// has) and its text (the pixel that stands out most from that).
	struct Cell {
		QColor background;
		QColor text;
	};
	auto look = [&](const QImage& image, int row, int column) {
		std::map<QRgb, int> counts;
		QRect rect = window->List()->visualRect(model->index(row, column));
		for (int y = rect.top(); y <= rect.bottom(); y++) {
			for (int x = rect.left(); x <= rect.right(); x++)
				counts[image.pixel(x, y) & 0xFFFFFF]++;
		}
		Cell cell;
		cell.background = QColor::fromRgb(std::max_element(counts.begin(), counts.end(),
			[](const auto& a, const auto& b) { return a.second < b.second; })->first);
		cell.text = cell.background;
		for (const auto& [rgb, count] : counts) {
			if (Contrast(QColor::fromRgb(rgb), cell.background) > Contrast(cell.text, cell.background))
				cell.text = QColor::fromRgb(rgb);
		}
		return cell;
	};
	struct Row {
		const char* what;
		QPalette palette;
	};
	const Row rows[] = {{"light", LightPalette()}, {"dark", DarkPalette()}};
	for (const Row& row : rows) {
		window->setPalette(row.palette);
		Spin(50ms);
		QImage image = window->List()->viewport()->grab().toImage();
		for (int r = 0; r < 3; r++) {
			bool selected = r == 1;
			for (int column = 0; column < 3; column++) {
				SCOPED_TRACE(std::string(row.what) + " row " + std::to_string(r) + " column " + std::to_string(column));
				Cell cell = look(image, r, column);
				EXPECT_GE(Contrast(cell.text, cell.background), kReadableContrast)
					<< cell.text.name().toStdString() << " on " << cell.background.name().toStdString();
				QColor base = row.palette.color(QPalette::Base);
				if (selected)
					EXPECT_NE(cell.background, base) << "a selected row stands out";
				else
					EXPECT_EQ(cell.background, base);
				if (column == DirModel::kKind) {
					EXPECT_GT(cell.text.red(), cell.text.green() + 40) << "the kind is red: " << cell.text.name().toStdString();
					EXPECT_GT(cell.text.red(), cell.text.blue() + 40);
				} else {
					EXPECT_LT(std::abs(cell.text.red() - cell.text.blue()), 40) << "the palette's text colour";
				}
			}
		}
		if (row.what == std::string("light")) {
			EXPECT_EQ(look(image, 1, 0).background, QColor(178, 178, 178)) << "the selected row's grey";
		}
	}
}

TEST_F(MainWindow, TheCloseBoxAsksTheApplicationAndOnlyItsDecisionCloses)
{
	EXPECT_FALSE(window->close());
	EXPECT_TRUE(window->isVisible());
	EXPECT_EQ(Codes(), (std::vector<std::string>{"_QRQ"}));
	window->CloseForQuit();
	EXPECT_FALSE(window->isVisible());
	EXPECT_EQ(Codes().size(), 1u);
}

TEST_F(MainWindow, DroppedFilesAreSentAndOtherDropsRefused)
{
	auto drop = [&](const QList<QUrl>& urls) {
		QMimeData data;
		data.setUrls(urls);
		QPoint at = window->rect().center();
		QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(window.get(), &enter);
		if (!enter.isAccepted())
			return false;
		QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(window.get(), &dropped);
		return dropped.isAccepted();
	};
	EXPECT_TRUE(drop({QUrl::fromLocalFile("/tmp/one.txt"), QUrl("https://example.org/x"), QUrl::fromLocalFile("/tmp/t\u00e9")}));
	ASSERT_EQ(posted.Count(), 1u);
	Message sent = posted.Posted()[0];
	EXPECT_EQ(FourCCText(sent.what), "MGPL");
	ASSERT_EQ(sent.CountValues("refs"), 2);
	std::string first, second;
	sent.FindString("refs", &first, 0);
	sent.FindString("refs", &second, 1);
	EXPECT_EQ(first, "/tmp/one.txt");
	EXPECT_EQ(second, "/tmp/t\xC3\xA9");

	EXPECT_FALSE(drop({QUrl("https://example.org/x")}));
	EXPECT_EQ(posted.Count(), 1u);
}

}  // namespace

// A row dragged with the mouse starts a drag (the rows say they may be
// dragged), and the data names exactly the files the receive writes, by its
// one naming rule; nothing is received until a drop target asks for them.
TEST_F(MainWindow, DraggedRowsNameTheFilesTheReceiveWritesAndReceiveOnlyWhenAsked)
{
	AddRows({"20\tPRG\tA/B", "20\tPRG\tA_B", "20\tSTRNG\tquillon-manifest.txt", "20\tREAL\tX.partial"});
	for (int row = 0; row < 4; row++)
		EXPECT_TRUE(window->Model()->flags(window->Model()->index(row, 0)).testFlag(Qt::ItemIsDragEnabled));
	window->List()->selectAll();
	Forget();
	std::unique_ptr<QMimeData> data(window->DragData());
	ASSERT_NE(data, nullptr);
	EXPECT_TRUE(Codes().empty()) << "nothing received before a target asks";
	// The receive the target's question starts ends at once (without its
	// files): the target's wait is over.
	QTimer::singleShot(0, window.get(), [&] {
		window->SetRunning(true);
		window->SetRunning(false);
	});
	std::vector<std::string> names;
	for (const QUrl& url : data->urls())
		names.push_back(QFileInfo(url.toLocalFile()).fileName().toStdString());
	EXPECT_EQ(names, (std::vector<std::string>{"A_B", "A_B (2)", "quillon-manifest.txt (2)", "X.partial (2)"}));
	ASSERT_EQ(Codes(), std::vector<std::string>{"SAVE"});
	Message receive = posted.Posted().back();
	EXPECT_EQ(QFileInfo(data->urls().front().toLocalFile()).path().toStdString(), receive.GetString("directory"));
	std::string none;
	EXPECT_FALSE(receive.FindString("name", &none)) << "several rows: the receive names them by the same rule";
}

// The toolbar: its commands that need rows are off without a selection;
// its Send takes the files chosen in the computer's folder, its Receive
// puts the rows into that folder, under a name nothing there has.
TEST_F(MainWindow, TheToolbarWorksOnTheSelectionsOfBothPanes)
{
	QTemporaryDir folder;
	ASSERT_TRUE(folder.isValid());
	for (const char* name : {"ONE", "TWO", "HELLO"})
		QFile(folder.filePath(name)).open(QIODevice::WriteOnly);
	QDir(folder.path()).mkdir("sub");
	ASSERT_TRUE(window->Folder()->SetFolder(folder.path()));
	AddRows({"20\tDIR\tGAMES", "300\tPRG\tHELLO"});
	for (const char* code : {"MDWN", "MLOK", "MEDT", "MDEL", "MUPL"}) {
		SCOPED_TRACE(code);
		EXPECT_FALSE(window->Tool(Code(code))->isEnabled()) << "nothing selected";
	}
	for (const char* code : {"MUPD", "MDIR", "MEXE"})
		EXPECT_TRUE(window->Tool(Code(code))->isEnabled()) << code;

	auto* files = window->Folder()->List();
	QAbstractItemModel* model = files->model();
	ASSERT_TRUE(WaitFor([&] { return model->rowCount(files->rootIndex()) == 4; }));
	files->selectAll();
	EXPECT_TRUE(window->Tool(Code("MUPL"))->isEnabled());
	Forget();
	window->Tool(Code("MUPL"))->trigger();
	ASSERT_EQ(Codes(), std::vector<std::string>{"MGPL"});
	std::vector<std::string> refs;
	std::string ref;
	for (int i = 0; posted.Posted().back().FindString("refs", &ref, i); i++)
		refs.push_back(QFileInfo(QString::fromStdString(ref)).fileName().toStdString());
	EXPECT_EQ(refs, (std::vector<std::string>{"HELLO", "ONE", "TWO"})) << "the files, not the folder";

	window->List()->selectionModel()->select(window->Model()->index(1, 0),
		QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
	for (const char* code : {"MDWN", "MLOK", "MEDT", "MDEL"})
		EXPECT_TRUE(window->Tool(Code(code))->isEnabled()) << code;
	Forget();
	window->Tool(Code("MDWN"))->trigger();
	ASSERT_EQ(Codes(), std::vector<std::string>{"SAVE"});
	EXPECT_EQ(posted.Posted().back().GetString("directory"), QFileInfo(folder.path()).canonicalFilePath().toStdString());
	EXPECT_EQ(posted.Posted().back().GetString("name"), "HELLO (2)") << "the file there is not replaced unasked";

	// Without the folder shown, the panels, as the menu's commands.
	window->SetFolderShown(false);
	EXPECT_FALSE(window->Folder()->isVisible());
	Forget();
	window->Tool(Code("MDWN"))->trigger();
	window->Tool(Code("MUPL"))->trigger();
	EXPECT_EQ(Codes(), (std::vector<std::string>{"MDWN", "MUPL"}));
	EXPECT_EQ(window->PanesText().substr(0, 2), "0 ");
	window->SetPanesText("1 " + folder.path().toStdString() + "/sub");
	EXPECT_TRUE(window->Folder()->isVisible());
	EXPECT_EQ(window->Folder()->Folder().toStdString(), QFileInfo(folder.path() + "/sub").canonicalFilePath().toStdString());
	window->Folder()->Up();
	EXPECT_EQ(window->Folder()->Folder().toStdString(), QFileInfo(folder.path()).canonicalFilePath().toStdString());
}

// What the status bar says, and the list greyed with the reason while the
// link says it is not the calculator's as it stands.
TEST_F(MainWindow, TheStatusBarSaysThePortTheServerAndWhyTheListIsGreyed)
{
	AddRows({"300\tPRG\tHELLO"});
	LinkStatus status;
	status.port = "ttyUSB0";
	status.portOpen = true;
	status.protocol = ServerProtocol::Kermit;
	status.answer = LinkStatus::Answer::Answering;
	window->ShowLinkStatus(status);
	EXPECT_EQ(window->LinkLine()->text(), "Port: ttyUSB0 \u00B7 Kermit \u00B7 answering");
	EXPECT_FALSE(window->StaleLine()->isVisible());
	QColor plain = window->List()->palette().color(QPalette::Active, QPalette::Text);

	status.answer = LinkStatus::Answer::NotAnswering;
	status.stale = "The calculator does not answer.";
	window->ShowLinkStatus(status);
	EXPECT_EQ(window->LinkLine()->text(), "Port: ttyUSB0 \u00B7 Kermit \u00B7 not answering");
	EXPECT_TRUE(window->StaleLine()->isVisible());
	EXPECT_EQ(window->StaleLine()->text(), "The calculator does not answer.");
	EXPECT_NE(window->List()->palette().color(QPalette::Active, QPalette::Text), plain) << "greyed";
	EXPECT_TRUE(window->List()->isEnabled()) << "a row can still be chosen";

	status = LinkStatus();
	status.port = "serial1";
	window->ShowLinkStatus(status);
	EXPECT_EQ(window->LinkLine()->text(), "Port: serial1 \u2014 not open");
	status.stale.clear();
	status.portOpen = true;
	window->ShowLinkStatus(status);
	EXPECT_EQ(window->List()->palette().color(QPalette::Active, QPalette::Text), plain);

	// A key pressed while a command runs is refused with a word.
	window->ShowActivity("Reading remote directory...");
	window->SetRunning(true);
	EXPECT_TRUE(window->findChild<QProgressBar*>("Busy")->isVisible()) << "a busy sign";
	Forget();
	QTest::keyClick(window->List(), Qt::Key_Delete);
	EXPECT_TRUE(Codes().empty());
	EXPECT_NE(window->ActivityLine()->text().indexOf("busy: that key did nothing"), -1);
	window->SetRunning(false);
	EXPECT_FALSE(window->findChild<QProgressBar*>("Busy")->isVisible());
}

TEST(MainWindowPlace, AFrameIsKeptWholeOnItsScreen)
{
	const QRect screen(0, 0, 1600, 1000);
	struct Row {
		QRect frame, kept;
	};
	const Row rows[] = {
		{{100, 100, 800, 500}, {100, 100, 800, 500}},
		{{1200, 700, 800, 500}, {800, 500, 800, 500}},
		{{-50, -20, 800, 500}, {0, 0, 800, 500}},
		{{200, 100, 2000, 1400}, {0, 0, 1600, 1000}},
	};
	for (const Row& row : rows)
		EXPECT_EQ(KeptOnScreen(row.frame, screen), row.kept) << row.frame.x() << "," << row.frame.y();
}

TEST(MainWindowStatus, ATransfersTextSaysBytesThenSpeedAndTimeLeft)
{
	EXPECT_EQ(ProgressText("Uploading files", 0, 4096, std::nullopt).toStdString(), "Uploading files: 0 of 4096 bytes");
	EXPECT_EQ(ProgressText("Uploading files", 1024, 4096, 512.0).toStdString(),
		"Uploading files: 1024 of 4096 bytes, 512 bytes/s, 6 s left");
	EXPECT_EQ(ProgressText("Downloading files", 0, 96000, 960.0).toStdString(),
		"Downloading files: 0 of 96000 bytes, 960 bytes/s, 1 min 40 s left");
}
