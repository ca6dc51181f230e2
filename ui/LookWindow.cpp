// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/LookWindow.h"
#include "ui/HPWindow.h"

#include "objects/Charset.h"
#include "objects/Shown.h"
#include "objects/TextForm.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QString FromStd(std::string_view text)
{
	return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QImage ImageOf(const objects::Grob& grob)
{
	// One bit a pixel: colour 0 light, 1 dark, as the calculator's 1 is dark.
	QImage image(int(grob.width), int(grob.height), QImage::Format_Mono);
	image.setColor(0, qRgb(255, 255, 255));
	image.setColor(1, qRgb(0, 0, 0));
	for (uint32_t y = 0; y < grob.height; y++) {
		for (uint32_t x = 0; x < grob.width; x++)
			image.setPixel(int(x), int(y), grob.Dark(x, y) ? 1 : 0);
	}
	return image;
}

// What the window around a picture takes of its width (and four times
// this of its height): margins, frames, the lines and the buttons.
constexpr int kPictureMargin = 48;

// Qt's image size limit is far below what five-nibble dimensions allow.
constexpr uint32_t kMaxShownSide = 8192;

// A scroll area that asks for room for its whole picture, as far as the
// screen has it, so a calculator screen opens without scroll bars.
class PictureArea : public QScrollArea {
public:
	using QScrollArea::QScrollArea;

	QSize sizeHint() const override
	{
		QSize whole = widget() != nullptr ? widget()->sizeHint() : QSize();
		whole += QSize(2 * frameWidth(), 2 * frameWidth());
		QSize room = screen() != nullptr ? screen()->availableSize() * 3 / 4 : QSize(800, 600);
		return whole.boundedTo(room);
	}
};

}  // namespace

QString LookWindow::SummaryText(const std::optional<objects::ObjectFile>& parsed)
{
	if (!parsed)
		return QStringLiteral("Not a calculator object: the file has no HPHP49- or HPHP48- header.");
	QString text = FromStd(objects::KindName(parsed->kind));
	if (!parsed->nibbles)
		return text + QStringLiteral("\nIts size cannot be found: the object does not hold together.");
	return text + QStringLiteral("\n") + FromStd(objects::FormatBytes(*parsed->nibbles))
		+ QStringLiteral(" bytes, checksum ") + FromStd(objects::FormatChecksum(parsed->checksum));
}

LookWindow::LookWindow(const QString& name, std::vector<uint8_t> bytes, QWidget* parent,
	std::optional<std::string> text)
	:
	QWidget(parent, Qt::Window),
	fName(FromStd(Shown::Escaped(name.toStdString(), Shown::Form::Line))),
	fBytes(std::move(bytes)),
	fText(std::move(text))
{
	setAttribute(Qt::WA_DeleteOnClose);
	setWindowTitle(fName);

	std::optional<objects::ObjectFile> parsed = objects::ParseFile(fBytes);
	auto* layout = new QVBoxLayout(this);
	fSummary = new QLabel(SummaryText(parsed), this);
	fSummary->setTextFormat(Qt::PlainText);
	fSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
	layout->addWidget(fSummary);
	if (parsed) {
		objects::Content content = objects::ContentOf(fBytes, *parsed);
		if (QWidget* shown = ContentWidget(content, *parsed))
			layout->addWidget(shown, 1);
	} else if (TextForm::HasPublishedHeader(std::string_view(reinterpret_cast<const char*>(fBytes.data()), fBytes.size()))) {
		ShowText(fBytes, layout);
	}

	auto* close = new QPushButton(QStringLiteral("Close"), this);
	close->setObjectName(QStringLiteral("close"));
	close->setAutoDefault(false);
	connect(close, &QPushButton::clicked, this, &QWidget::close);
	auto* row = new QHBoxLayout;
	row->addStretch(1);
	row->addWidget(close);
	layout->addLayout(row);
}

QString LookWindow::TextSummaryText(std::string_view file, std::string* calculator)
{
	std::string bytes;
	TextForm::TextError error;
	if (!TextForm::FromText(file, bytes, error))
		return QStringLiteral("A calculator text (%%HP: header)\nIt cannot be read: ") + FromStd(error.Message())
			+ QStringLiteral(".");
	QString text = QStringLiteral("A calculator text (%%HP: header)\n%1 characters, as the calculator reads them")
					   .arg(qulonglong(bytes.size()));
	if (calculator != nullptr)
		*calculator = std::move(bytes);
	return text;
}

void LookWindow::ShowText(const std::vector<uint8_t>& bytes, QLayout* layout)
{
	std::string_view file(reinterpret_cast<const char*>(bytes.data()), bytes.size());
	std::string calculator;
	fSummary->setText(TextSummaryText(file, &calculator));
	if (calculator.empty() && !fSummary->text().contains(QStringLiteral(" characters")))
		return;
	static_cast<QBoxLayout*>(layout)->addWidget(
		TextWidget(FromStd(Shown::Escaped(Charset::ToUtf8(calculator), Shown::Form::Text))), 1);
}

void LookWindow::keyPressEvent(QKeyEvent* event)
{
	if ((event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
		|| (event->key() == Qt::Key_W && event->modifiers() == Qt::ControlModifier)) {
		close();
		return;
	}
	QWidget::keyPressEvent(event);
}

QPoint LookWindow::CascadePlace(const QRect& mainFrame, const LookWindow* except)
{
	QPoint place = mainFrame.topLeft() + QPoint(30, 30);
	QList<QPoint> taken;
	for (QWidget* widget : QApplication::topLevelWidgets()) {
		auto* look = qobject_cast<LookWindow*>(widget);
		// Where it was put, not where the window manager's frame moved it:
		// the same place asked twice is the same place.
		if (look != nullptr && look != except && look->isVisible())
			taken.append(look->property(kCascadeProperty).isValid() ? look->property(kCascadeProperty).toPoint() : look->pos());
	}
	// The first step no look window stands on; bounded by how many there are.
	for (qsizetype i = 0; i <= taken.size() && taken.contains(place); i++)
		place += QPoint(kCascadeStep, kCascadeStep);
	return place;
}

int LookWindow::DevicePixelsPerPixel(const QSize& picture, const QSize& room, double devicePixelRatio)
{
	int wanted = std::max(1, int(std::lround(kPictureScale * devicePixelRatio)));
	if (picture.isEmpty())
		return wanted;
	int across = int(room.width() * devicePixelRatio) / picture.width();
	int down = int(room.height() * devicePixelRatio) / picture.height();
	return std::max(1, std::min({wanted, across, down}));
}

QWidget* LookWindow::ContentWidget(const objects::Content& content, const objects::ObjectFile& parsed)
{
	using Form = objects::Content::Form;
	switch (content.form) {
		case Form::Text:
			// Its own line breaks and tabs stay; no other control character
			// reaches the widget raw.
			return TextWidget(FromStd(Shown::Escaped(content.text, Shown::Form::Text)));
		case Form::Number: {
			auto* number = new QLabel(FromStd(content.text), this);
			number->setObjectName(QStringLiteral("number"));
			number->setTextFormat(Qt::PlainText);
			number->setTextInteractionFlags(Qt::TextSelectableByMouse);
			number->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
			return number;
		}
		case Form::Picture:
			return PictureWidget(content.picture);
		case Form::Entries:
			return EntriesWidget(content.entries);
		case Form::Opaque:
			break;
	}
	if (!parsed.nibbles)
		return nullptr;
	if (fText) {
		// The calculator's own text, « » and → as they look there.
		return TextWidget(FromStd(Shown::Escaped(Charset::ToUtf8(*fText), Shown::Form::Text)));
	}
	auto* what = new QLabel(QStringLiteral("%1: Quillon does not show what it holds.")
			.arg(FromStd(objects::KindName(parsed.kind))), this);
	what->setObjectName(QStringLiteral("opaque"));
	return what;
}

QPlainTextEdit* LookWindow::TextWidget(const QString& shown)
{
	auto* text = new QPlainTextEdit(shown, this);
	text->setObjectName(QStringLiteral("text"));
	text->setReadOnly(true);
	text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
	return text;
}

// The picture with its size above it and Save as PNG below; one too large
// for Qt is only told.
QWidget* LookWindow::PictureWidget(const objects::Grob& grob)
{
	if (grob.width == 0 || grob.height == 0 || grob.width > kMaxShownSide || grob.height > kMaxShownSide) {
		return new QLabel(QStringLiteral("A picture of %1 × %2 pixels, too large to show.")
				.arg(grob.width).arg(grob.height), this);
	}
	fPicture = ImageOf(grob);
	auto* box = new QWidget(this);
	auto* boxLayout = new QVBoxLayout(box);
	boxLayout->setContentsMargins(0, 0, 0, 0);
	auto* picture = new QLabel(box);
	picture->setObjectName(QStringLiteral("picture"));
	// Each calculator pixel a square of whole device pixels, no
	// smoothing: the picture stays as sharp as on the calculator,
	// and as large as the screen has room for.
	double ratio = devicePixelRatioF();
	// A new window takes at most two thirds of the screen; the
	// picture shares it with the lines and the buttons.
	QSize room = screen() != nullptr ? screen()->availableSize() * 2 / 3 : QSize(800, 600);
	int scale = DevicePixelsPerPixel(fPicture.size(), room - QSize(kPictureMargin, 4 * kPictureMargin), ratio);
	QPixmap pixmap = QPixmap::fromImage(fPicture.scaled(fPicture.size() * scale, Qt::IgnoreAspectRatio,
		Qt::FastTransformation));
	pixmap.setDevicePixelRatio(ratio);
	picture->setPixmap(pixmap);
	auto* scroll = new PictureArea(box);
	scroll->setWidget(picture);
	scroll->setAlignment(Qt::AlignCenter);
	boxLayout->addWidget(new QLabel(QStringLiteral("%1 × %2 pixels").arg(grob.width).arg(grob.height), box));
	boxLayout->addWidget(scroll, 1);
	auto* save = new QPushButton(QStringLiteral("Save as PNG…"), box);
	save->setObjectName(QStringLiteral("save"));
	connect(save, &QPushButton::clicked, this, &LookWindow::AskWhereToSave);
	auto* row = new QHBoxLayout;
	row->addStretch(1);
	row->addWidget(save);
	boxLayout->addLayout(row);
	return box;
}

QWidget* LookWindow::EntriesWidget(const std::vector<objects::DirectoryEntry>& entries)
{
	auto* list = new QTreeWidget(this);
	list->setObjectName(QStringLiteral("entries"));
	list->setRootIsDecorated(false);
	list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Kind")});
	// As the main window's list: its rows' font, the header in the
	// plain one, sizes to the right so their digits line up.
	list->setFont(HPWindow::RowFont());
	list->header()->setFont(QApplication::font());
	constexpr int kSizeColumn = 1;
	const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
	list->headerItem()->setTextAlignment(kSizeColumn, right);
	for (const objects::DirectoryEntry& entry : entries) {
		auto* item = new QTreeWidgetItem({FromStd(Shown::Name(entry.name)),
			FromStd(objects::FormatBytes(entry.nibbles)) + QStringLiteral(" bytes"),
			FromStd(objects::KindName(entry.kind))});
		item->setTextAlignment(kSizeColumn, right);
		list->addTopLevelItem(item);
	}
	list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
	return list;
}

bool LookWindow::SavePicture(const QString& path) const
{
	return !fPicture.isNull() && fPicture.save(path, "PNG");
}

void LookWindow::AskWhereToSave()
{
	QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save as PNG"), fName + QStringLiteral(".png"),
		QStringLiteral("PNG pictures (*.png)"));
	if (path.isEmpty())
		return;
	if (!SavePicture(path))
		QMessageBox::warning(this, QStringLiteral("Quillon"), QStringLiteral("The picture could not be saved."));
}
