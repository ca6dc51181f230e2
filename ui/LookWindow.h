// SPDX-License-Identifier: GPL-3.0-or-later
// A look at what a calculator object holds, given its bytes (a binary
// transfer file, as received or as it lies on disk): its kind, its size and
// checksum as the calculator's BYTES shows them, and its content in the one
// form that fits: a graphics object as a picture scaled up crisply (and
// saved as PNG), a string as text, a number, a directory's entries; a
// program, a list, an algebraic or a tagged object its calculator text,
// when the look brought one; any other kind says what it is.
#pragma once

#include "objects/Content.h"
#include "objects/Object.h"

#include <QImage>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QPlainTextEdit;

// The property of a look window that holds the place CascadePlace gave it.
inline constexpr const char* kCascadeProperty = "quillonCascadePlace";

class LookWindow : public QWidget {
	Q_OBJECT
public:
	// How much larger than the calculator's pixels a picture is shown.
	static constexpr int kPictureScale = 4;

	// `text`: the calculator's own text of the object (→STR), in its
	// characters, for a kind whose content only that text shows.
	LookWindow(const QString& name, std::vector<uint8_t> bytes, QWidget* parent,
		std::optional<std::string> text = std::nullopt);

	// Where a new look window opens: below and right of the main window's
	// corner, and a step further for each look window already there, so
	// none hides another.
	static QPoint CascadePlace(const QRect& mainFrame, const LookWindow* except = nullptr);
	static constexpr int kCascadeStep = 24;
	// How many screen pixels a calculator pixel takes: kPictureScale where
	// the screen has room, fewer where it has not, whole device pixels at
	// any scale factor.
	static int DevicePixelsPerPixel(const QSize& picture, const QSize& room, double devicePixelRatio);

	// The lines above the content: kind, size, checksum (or why not).
	QLabel* Summary() const { return fSummary; }
	// The picture of a graphics object at the calculator's own size; a null
	// image for any other kind.
	const QImage& Picture() const { return fPicture; }
	// Writes the picture as PNG; false when there is none or it failed.
	bool SavePicture(const QString& path) const;

	// "27 bytes, checksum #A1DBh": the words the summary uses.
	static QString SummaryText(const std::optional<objects::ObjectFile>& parsed);
	// The same two lines for a "%%HP:" text file, and its characters as the
	// calculator reads them (when it can be read).
	static QString TextSummaryText(std::string_view file, std::string* calculator = nullptr);

protected:
	// Escape and Ctrl+W close the window, as in a viewer.
	void keyPressEvent(QKeyEvent* event) override;

private:
	void AskWhereToSave();
	// A "%%HP:" text file: its header, and its text as the calculator
	// would read it.
	void ShowText(const std::vector<uint8_t>& bytes, QLayout* layout);
	QWidget* ContentWidget(const objects::Content& content, const objects::ObjectFile& parsed);
	// A text, read-only, in the fixed font.
	QPlainTextEdit* TextWidget(const QString& shown);
	QWidget* PictureWidget(const objects::Grob& grob);
	QWidget* EntriesWidget(const std::vector<objects::DirectoryEntry>& entries);

	QString fName;
	std::vector<uint8_t> fBytes;
	std::optional<std::string> fText;
	QLabel* fSummary = nullptr;
	QImage fPicture;
};
