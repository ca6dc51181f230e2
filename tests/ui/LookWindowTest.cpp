// SPDX-License-Identifier: GPL-3.0-or-later
// The look window on objects built by hand and on the virtual calculator's
// demo objects: the summary BYTES would give, a picture pixel for pixel
// (on screen scaled, saved as PNG and read back), text through the
// calculator's character set, a number, a directory's entries, and what it
// says of everything else.
#include "sim/KermitServer.h"
#include "sim/VirtualCalculator.h"
#include "sim/Wire.h"
#include "tests/objects/Build.h"
#include "tests/support/Published.h"
#include "tests/ui/UiSupport.h"
#include "ui/HPWindow.h"
#include "ui/LookWindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

using namespace testobjects;

std::unique_ptr<LookWindow> Show(const Bytes& bytes)
{
	uitest::App();
	auto window = std::make_unique<LookWindow>(QStringLiteral("VAR"), bytes, nullptr);
	window->setAttribute(Qt::WA_DeleteOnClose, false);
	window->show();
	return window;
}

template <typename T>
T* Child(LookWindow& window, const char* name)
{
	return window.findChild<T*>(QString::fromLatin1(name));
}

}  // namespace

TEST(LookWindow, AGrobIsItsPixelsScaledCrisplyAndSavedAsPng)
{
	// 6 x 3: #....#  .##...  ......
	Bytes file = File("E1B20" + Field(21) + Field(3) + Field(6) + "12" "60" "00");
	std::unique_ptr<LookWindow> window = Show(file);
	EXPECT_EQ(window->Summary()->text(), "Graphics object (GROB)\n13 bytes, checksum #5CD5h");
	const char* expected[] = {"#....#", ".##...", "......"};
	auto rowsOf = [](const QImage& image, int scale) {
		std::vector<std::string> rows;
		for (int y = 0; y < image.height() / scale; y++) {
			std::string row;
			for (int x = 0; x < image.width() / scale; x++)
				row += qGray(image.pixel(x * scale, y * scale)) < 128 ? '#' : '.';
			rows.push_back(row);
		}
		return rows;
	};
	const std::vector<std::string> pixels(std::begin(expected), std::end(expected));
	EXPECT_EQ(rowsOf(window->Picture(), 1), pixels);

	QLabel* picture = Child<QLabel>(*window, "picture");
	ASSERT_NE(picture, nullptr);
	QImage shown = picture->pixmap().toImage();
	// kPictureScale screen pixels a calculator pixel, in whole device
	// pixels at any scale factor.
	const int kScale = LookWindow::DevicePixelsPerPixel(QSize(6, 3), QSize(10000, 10000), window->devicePixelRatioF());
	EXPECT_EQ(kScale, int(std::lround(LookWindow::kPictureScale * window->devicePixelRatioF())));
	ASSERT_EQ(shown.size(), QSize(6 * kScale, 3 * kScale));
	EXPECT_EQ(rowsOf(shown, kScale), pixels);
	// Crisp: every screen pixel of a calculator pixel has its colour.
	for (int y = 0; y < shown.height(); y++) {
		for (int x = 0; x < shown.width(); x++)
			ASSERT_EQ(shown.pixel(x, y), shown.pixel(x / kScale * kScale, y / kScale * kScale)) << x << "," << y;
	}

	EXPECT_NE(Child<QPushButton>(*window, "save"), nullptr);
	QTemporaryDir folder;
	QString path = folder.filePath(QStringLiteral("six.png"));
	ASSERT_TRUE(window->SavePicture(path));
	QImage saved(path);
	ASSERT_EQ(saved.size(), QSize(6, 3));
	EXPECT_EQ(rowsOf(saved, 1), pixels);
}

TEST(LookWindow, TheDemoPictureIsAWholeScreen)
{
	sim::Memory memory = sim::DefaultMemory();
	const sim::Object* pic = memory.Find("PIC");
	ASSERT_NE(pic, nullptr);
	Bytes received = pic->data;
	received.resize(2048, 0x1A);  // as it arrives, in whole blocks
	std::unique_ptr<LookWindow> window = Show(received);
	EXPECT_TRUE(window->Summary()->text().startsWith("Graphics object (GROB)\n1098 bytes, checksum #"));
	EXPECT_EQ(window->Picture().size(), QSize(131, 64));
	// The whole picture in sight at any scale factor: no scroll bar.
	QLabel* picture = Child<QLabel>(*window, "picture");
	ASSERT_NE(picture, nullptr);
	QScrollArea* area = qobject_cast<QScrollArea*>(picture->parentWidget()->parentWidget());
	ASSERT_NE(area, nullptr);
	ASSERT_TRUE(uitest::WaitFor([&] { return area->viewport()->width() > 0; }));
	EXPECT_LE(picture->sizeHint().width(), area->viewport()->width());
	EXPECT_LE(picture->sizeHint().height(), area->viewport()->height());
}

TEST(LookWindow, ScalesThatDoNotFitAreTakenDownToWholePixels)
{
	struct Row {
		QSize picture, room;
		double ratio;
		int scale;
	} rows[] = {
		{{131, 64}, {1000, 800}, 1, 4},
		{{131, 64}, {1000, 800}, 2, 8},    // at 2x: twice the device pixels
		{{131, 64}, {350, 250}, 2, 5},     // room for 700 / 131 device pixels across
		{{131, 64}, {100, 100}, 1, 1},     // never below one
		{{131, 64}, {1000, 800}, 1.5, 6},
	};
	for (const Row& row : rows) {
		EXPECT_EQ(LookWindow::DevicePixelsPerPixel(row.picture, row.room, row.ratio), row.scale)
			<< row.room.width() << "x" << row.room.height() << " at " << row.ratio;
	}
}

// Escape, Ctrl+W and the Close button close a look window, as a viewer's.
TEST(LookWindow, EscapeCtrlWAndCloseCloseIt)
{
	struct Row {
		const char* what;
		std::function<void(LookWindow&)> act;
	} rows[] = {
		{"Escape", [](LookWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
		{"Ctrl+W", [](LookWindow& w) { QTest::keyClick(&w, Qt::Key_W, Qt::ControlModifier); }},
		{"Escape in the text", [](LookWindow& w) { QTest::keyClick(Child<QPlainTextEdit>(w, "text"), Qt::Key_Escape); }},
		{"Close", [](LookWindow& w) { Child<QPushButton>(w, "close")->click(); }},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		std::unique_ptr<LookWindow> window = Show(File(String("AB")));
		ASSERT_TRUE(window->isVisible());
		ASSERT_NE(Child<QPushButton>(*window, "close"), nullptr);
		row.act(*window);
		EXPECT_FALSE(window->isVisible());
	}
	std::unique_ptr<LookWindow> window = Show(File(String("AB")));
	QTest::keyClick(window.get(), Qt::Key_A);
	QTest::keyClick(window.get(), Qt::Key_W);
	EXPECT_TRUE(window->isVisible()) << "other keys leave it open";
}

// Several look windows step down and right, so none hides another.
TEST(LookWindow, SeveralCascade)
{
	uitest::App();
	QRect main(100, 80, 400, 300);
	std::vector<std::unique_ptr<LookWindow>> windows;
	for (int i = 0; i < 3; i++) {
		auto window = std::make_unique<LookWindow>(QStringLiteral("VAR"), File(String("AB")), nullptr);
		window->setAttribute(Qt::WA_DeleteOnClose, false);
		window->move(LookWindow::CascadePlace(main, window.get()));
		window->show();
		EXPECT_EQ(window->pos(), main.topLeft() + QPoint(30, 30) + i * QPoint(LookWindow::kCascadeStep, LookWindow::kCascadeStep));
		windows.push_back(std::move(window));
	}
	windows[0]->close();
	EXPECT_EQ(LookWindow::CascadePlace(main), main.topLeft() + QPoint(30, 30)) << "the first place is free again";
}

// A "%%HP:" text file shows its text as the calculator reads it.
TEST(LookWindow, ATextFileShowsItsText)
{
	std::string file = "%%HP: T(3)A(R)F(.);\r\n\\<< 1 2 + \\>>\r\n";
	std::unique_ptr<LookWindow> window = Show(Bytes(file.begin(), file.end()));
	EXPECT_TRUE(window->Summary()->text().startsWith("A calculator text (%%HP: header)\n"))
		<< window->Summary()->text().toStdString();
	QPlainTextEdit* text = Child<QPlainTextEdit>(*window, "text");
	ASSERT_NE(text, nullptr);
	EXPECT_EQ(text->toPlainText(), QString::fromUtf8("\u00AB 1 2 + \u00BB"));

	// A control character the text spells out is shown escaped, as in
	// every other text a look shows.
	std::string control = "%%HP: T(3)A(R)F(.);\r\n\"A\\027[2JB\"\r\n";
	window = Show(Bytes(control.begin(), control.end()));
	text = Child<QPlainTextEdit>(*window, "text");
	ASSERT_NE(text, nullptr);
	EXPECT_EQ(text->toPlainText().toStdString(), "\"A\\1B[2JB\"");

	std::string bad = "%%HP: T(3)A(R)F(.);\n\\Gq\n";
	window = Show(Bytes(bad.begin(), bad.end()));
	EXPECT_NE(window->Summary()->text().indexOf("It cannot be read: line 2"), -1) << window->Summary()->text().toStdString();
	EXPECT_EQ(Child<QPlainTextEdit>(*window, "text"), nullptr);
}

TEST(LookWindow, TheDemoGamesListItsVariables)
{
	sim::Memory memory = sim::DefaultMemory();
	const sim::Object* games = memory.Find("HOME/GAMES");
	ASSERT_NE(games, nullptr);
	std::unique_ptr<LookWindow> window = Show(sim::DirectoryImage(*games));
	EXPECT_TRUE(window->Summary()->text().startsWith("Directory\n"));
	QTreeWidget* entries = Child<QTreeWidget>(*window, "entries");
	ASSERT_NE(entries, nullptr);
	ASSERT_EQ(entries->topLevelItemCount(), int(games->entries.size()));
	for (int i = 0; i < entries->topLevelItemCount(); i++) {
		const sim::Object& entry = games->entries[size_t(i)];
		EXPECT_EQ(entries->topLevelItem(i)->text(0).toStdString(), entry.name);
		EXPECT_EQ(entries->topLevelItem(i)->text(1).toStdString(),
			std::to_string(entry.Nibbles() / 2) + (entry.Nibbles() % 2 != 0 ? ".5" : "") + " bytes");
	}
	EXPECT_EQ(entries->topLevelItem(0)->text(2), "Program");
	EXPECT_EQ(entries->topLevelItem(1)->text(2), "List");
	EXPECT_EQ(entries->topLevelItem(2)->text(2), "Directory");
	// As the main window's list shows rows: its font, sizes to the right.
	EXPECT_EQ(entries->font(), HPWindow::RowFont());
	EXPECT_EQ(entries->header()->font(), QApplication::font());
	EXPECT_TRUE(Qt::Alignment(entries->headerItem()->textAlignment(1)).testFlag(Qt::AlignRight));
	for (int i = 0; i < entries->topLevelItemCount(); i++) {
		SCOPED_TRACE(i);
		EXPECT_TRUE(Qt::Alignment(entries->topLevelItem(i)->textAlignment(1)).testFlag(Qt::AlignRight));
		EXPECT_FALSE(Qt::Alignment(entries->topLevelItem(i)->textAlignment(0)).testFlag(Qt::AlignRight));
	}
}

TEST(LookWindow, DirectoriesAsARealCalculatorSendsThemListTheirEntries)
{
	for (const published::Row& row : published::Rows("directories.txt")) {
		SCOPED_TRACE(row[0]);
		std::unique_ptr<LookWindow> window = Show(File(row[1] + "0"));
		size_t nibbles = std::stoul(row[2]);
		std::string head = "Directory\n" + std::to_string(nibbles / 2) + (nibbles % 2 != 0 ? ".5" : "") + " bytes, checksum #";
		EXPECT_TRUE(window->Summary()->text().startsWith(QString::fromStdString(head)))
			<< window->Summary()->text().toStdString();
		QTreeWidget* entries = Child<QTreeWidget>(*window, "entries");
		ASSERT_NE(entries, nullptr);
		std::string names;
		for (int i = 0; i < entries->topLevelItemCount(); i++)
			names += (i > 0 ? "," : "") + entries->topLevelItem(i)->text(0).toStdString();
		EXPECT_EQ(names, row[3]);
	}
	// The virtual HP 48's DEV as it sends it.
	sim::Memory memory = sim::Hp48Memory();
	std::unique_ptr<LookWindow> window = Show(sim::Hp48File(*memory.Find("HOME/DEV")));
	QTreeWidget* entries = Child<QTreeWidget>(*window, "entries");
	ASSERT_NE(entries, nullptr);
	ASSERT_EQ(entries->topLevelItemCount(), 3);
	EXPECT_EQ(entries->topLevelItem(0)->text(0), "TODO");
	EXPECT_EQ(entries->topLevelItem(2)->text(0), "OLD");
	EXPECT_EQ(entries->topLevelItem(2)->text(1), "23.5 bytes");
}

TEST(LookWindow, TextNumbersAndEntries)
{
	{
		std::unique_ptr<LookWindow> window = Show(File(String("4 \xD7 \x8D \x80" "30")));
		QPlainTextEdit* text = Child<QPlainTextEdit>(*window, "text");
		ASSERT_NE(text, nullptr);
		EXPECT_EQ(text->toPlainText(), QString::fromUtf8("4 \u00D7 \u2192 \u222030"));
		EXPECT_TRUE(text->isReadOnly());
		EXPECT_TRUE(window->Summary()->text().startsWith("String\n14 bytes, checksum #"));
	}
	{
		std::unique_ptr<LookWindow> window = Show(File(Real("150000000000", -20, true)));
		QLabel* number = Child<QLabel>(*window, "number");
		ASSERT_NE(number, nullptr);
		EXPECT_EQ(number->text(), "-1.5E-20");
		EXPECT_TRUE(window->Summary()->text().startsWith("Real number\n10.5 bytes, checksum #"));
	}
	{
		// X, then Y, whose link points back at X's name; Y is the newest.
		std::string nibbles = "69A20" "000" + Field(42) + "00000" "10" + Chars("X") + "10"
			+ Real("150000000000", 0) + Field(27) + "10" + Chars("Y") + "10" + String("AB");
		std::unique_ptr<LookWindow> window = Show(File(nibbles));
		QTreeWidget* entries = Child<QTreeWidget>(*window, "entries");
		ASSERT_NE(entries, nullptr);
		ASSERT_EQ(entries->topLevelItemCount(), 2);
		EXPECT_EQ(entries->topLevelItem(0)->text(2), "String");
		EXPECT_EQ(entries->topLevelItem(1)->text(0), "X");
		EXPECT_EQ(entries->topLevelItem(1)->text(1), "10.5 bytes");
		EXPECT_EQ(entries->topLevelItem(1)->text(2), "Real number");
	}
}

TEST(LookWindow, ControlCharactersInTheTextEntriesAndTitleAreShownEscaped)
{
	uitest::App();
	// Its text: an ESC sequence, CR LF, a tab, a backslash.
	LookWindow window(QString::fromUtf8("\x1b]0;x\a"), File(String("a\x1b[2Jb\r\nc\td\\")), nullptr);
	window.setAttribute(Qt::WA_DeleteOnClose, false);
	window.show();
	EXPECT_EQ(window.windowTitle().toStdString(), "\\1B]0;x\\07");
	QPlainTextEdit* text = Child<QPlainTextEdit>(window, "text");
	ASSERT_NE(text, nullptr);
	EXPECT_EQ(text->toPlainText().toStdString(), "a\\1B[2Jb\\0D\nc\td\\5C") << "line breaks and tabs stay";

	// The directory of TextNumbersAndEntries, its older name two bytes longer.
	std::string nibbles = "69A20" "000" + Field(46) + "00000" "30" + Chars("A\x1b" "B") + "30"
		+ Real("150000000000", 0) + Field(31) + "10" + Chars("Y") + "10" + String("AB");
	std::unique_ptr<LookWindow> directory = Show(File(nibbles));
	QTreeWidget* entries = Child<QTreeWidget>(*directory, "entries");
	ASSERT_NE(entries, nullptr);
	ASSERT_EQ(entries->topLevelItemCount(), 2);
	EXPECT_EQ(entries->topLevelItem(1)->text(0).toStdString(), "A\\1BB");
}

TEST(LookWindow, AProgramListOrTaggedObjectShowsTheCalculatorsText)
{
	uitest::App();
	struct Row {
		const char* what;
		Bytes file;
		std::string text;  // in the calculator's characters
		const char* shown;
	} const rows[] = {
		{"program", File("D9D20" "B2130"), "\xAB 2. 'X' \"Hello\" \xBB", "\u00AB 2. 'X' \"Hello\" \u00BB"},
		{"list", File("47A20" "B2130"), "{ 1. \x8D 2. }", "{ 1. \u2192 2. }"},
		{"tagged object with a control character", File("CFA20" "20" + Chars("AB") + Real("100000000000", 0)),
			":A\x1b" "B: 1.", ":A\\1BB: 1."},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		LookWindow window(QStringLiteral("VAR"), row.file, nullptr, row.text);
		window.setAttribute(Qt::WA_DeleteOnClose, false);
		window.show();
		QPlainTextEdit* text = Child<QPlainTextEdit>(window, "text");
		ASSERT_NE(text, nullptr);
		EXPECT_EQ(text->toPlainText(), QString::fromUtf8(row.shown));
		EXPECT_TRUE(text->isReadOnly());
		EXPECT_EQ(Child<QLabel>(window, "opaque"), nullptr);
	}
}

TEST(LookWindow, TheHp48sObjectsReadAsTheirKinds)
{
	// What the virtual HP 48 sends: "HPHP48-E" files.
	sim::Memory memory = sim::Hp48Memory();
	ASSERT_FALSE(memory.home.entries.empty());
	for (const sim::Object& object : memory.home.entries) {
		SCOPED_TRACE(object.name);
		Bytes file = sim::Hp48File(object);
		ASSERT_GE(file.size(), 8u);
		EXPECT_EQ(std::string(file.begin(), file.begin() + 7), "HPHP48-");
		std::unique_ptr<LookWindow> window = Show(file);
		QString summary = window->Summary()->text();
		EXPECT_FALSE(summary.startsWith("Unknown")) << summary.toStdString();
		EXPECT_NE(summary.indexOf(" bytes, checksum #"), -1) << summary.toStdString();
		bool shown = Child<QWidget>(*window, "text") || Child<QWidget>(*window, "number")
			|| Child<QWidget>(*window, "picture") || Child<QWidget>(*window, "entries")
			|| Child<QWidget>(*window, "opaque");
		EXPECT_TRUE(shown);
	}
}

TEST(LookWindow, OtherKindsAndNonObjectsSayWhatTheyAre)
{
	{
		std::unique_ptr<LookWindow> window = Show(File("D9D20" "B2130"));
		QLabel* opaque = Child<QLabel>(*window, "opaque");
		ASSERT_NE(opaque, nullptr);
		EXPECT_EQ(opaque->text(), "Program: Quillon does not show what it holds.");
		EXPECT_TRUE(window->Picture().isNull());
		EXPECT_FALSE(window->SavePicture(QStringLiteral("/nonexistent/never.png")));
	}
	{
		std::unique_ptr<LookWindow> window = Show(File("47A20" "ABCDE"));
		EXPECT_EQ(window->Summary()->text(), "List\nIts size cannot be found: the object does not hold together.");
	}
	{
		std::unique_ptr<LookWindow> window = Show(Bytes{'p', 'l', 'a', 'i', 'n'});
		EXPECT_EQ(window->Summary()->text(), "Not a calculator object: the file has no HPHP49- or HPHP48- header.");
	}
}
