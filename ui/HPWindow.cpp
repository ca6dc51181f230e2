// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HPWindow.h"

#include "desktop/Messages.h"
#include "jobs/LocalFiles.h"
#include "jobs/XferProgress.h"
#include "objects/Charset.h"
#include "ui/DirModel.h"
#include "ui/FolderPane.h"
#include "ui/GuiThread.h"
#include "ui/Placement.h"
#include "objects/Shown.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QStyle>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QMouseEvent>
#include <QMimeData>
#include <QDialog>
#include <QDialogButtonBox>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kRowMinHeight = 18;
constexpr int kColumnMinWidth = 20;
constexpr int kBorderSpacing = 4;
// A selected row is the row's base colour three tenths of the way to its
// text colour: (178, 178, 178) for black on white, a mid grey on a dark theme.
// In a window that is not the active one, half as far: the selection is
// still seen, and it is plain which window the keys go to.
constexpr double kSelectedMix = 0.3;
constexpr double kInactiveSelectedMix = 0.15;
// How long a file manager that asks for a dragged row's file waits for
// the receive, at most.
constexpr std::chrono::seconds kDragWait{120};
const QColor kKindRed(255, 0, 0);

QColor Mix(const QColor& from, const QColor& to, double share)
{
	// Whole steps down: 255 three tenths of the way to 0 is 178.
	auto channel = [share](int a, int b) { return int(std::floor(a + (b - a) * share)); };
	return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

// The status line's word for the server in use; a case for each, so a new
// server asks for its word here.
QString ServerWord(ServerProtocol protocol)
{
	switch (protocol) {
		case ServerProtocol::Auto: break;
		case ServerProtocol::XModem: return QStringLiteral("XModem (XSERV)");
		case ServerProtocol::Kermit: return QStringLiteral("Kermit");
	}
	return QStringLiteral("server not found yet");
}

// Rows at least 18 pixels high, in the palette's colours. A selected row is
// grey and keeps its text colours; the kind is red, as dark or as light as
// its background needs to stay readable.
class RowDelegate : public QStyledItemDelegate {
public:
	using QStyledItemDelegate::QStyledItemDelegate;

	QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
	{
		QSize size = QStyledItemDelegate::sizeHint(option, index);
		size.setHeight(std::max(size.height(), kRowMinHeight));
		return size;
	}

protected:
	void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
	{
		QStyledItemDelegate::initStyleOption(option, index);
		QPalette& palette = option->palette;
		for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
			QColor base = palette.color(group, QPalette::Base);
			QColor text = palette.color(group, QPalette::Text);
			QColor selected = Mix(base, text, group == QPalette::Inactive ? kInactiveSelectedMix : kSelectedMix);
			palette.setColor(group, QPalette::Highlight, selected);
			// The text keeps its colour, as dark or as light as the grey
			// needs (a light text on a mid grey is not enough on its own).
			palette.setColor(group, QPalette::HighlightedText, Readable(text, selected));
			if (index.column() == DirModel::kKind) {
				palette.setColor(group, QPalette::Text, Readable(kKindRed, base));
				palette.setColor(group, QPalette::HighlightedText, Readable(kKindRed, selected));
			}
		}
	}
};

// Remembers the modifiers of the click that ends on a section, so Shift is
// read from the click itself and not from whatever the keyboard did since.
class DirHeader : public QHeaderView {
public:
	DirHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}
	Qt::KeyboardModifiers ClickModifiers() const { return fModifiers; }

protected:
	void mouseReleaseEvent(QMouseEvent* event) override
	{
		fModifiers = event->modifiers();
		QHeaderView::mouseReleaseEvent(event);
	}

private:
	Qt::KeyboardModifiers fModifiers;
};

}  // namespace

double Luminance(const QColor& colour)
{
	auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
	return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double Contrast(const QColor& a, const QColor& b)
{
	double la = Luminance(a), lb = Luminance(b);
	return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Readable(const QColor& colour, const QColor& background)
{
	if (Contrast(colour, background) >= kReadableContrast)
		return colour;
	// Towards black or towards white, whichever gets there with the least
	// step; on a mid grey only one of them may get there at all, and where
	// neither does, the one that comes nearer.
	auto towards = [&](const QColor& end) {
		double low = 0, high = 1;
		for (int i = 0; i < 20; i++) {
			double middle = (low + high) / 2;
			(Contrast(Mix(colour, end, middle), background) >= kReadableContrast ? high : low) = middle;
		}
		// The whole steps of Mix may fall a little short.
		while (high < 1 && Contrast(Mix(colour, end, high), background) < kReadableContrast)
			high = std::min(1.0, high + 0.01);
		return high;
	};
	const QColor black(0, 0, 0), white(255, 255, 255);
	bool blackReaches = Contrast(black, background) >= kReadableContrast;
	bool whiteReaches = Contrast(white, background) >= kReadableContrast;
	if (!blackReaches && !whiteReaches)
		return Contrast(black, background) > Contrast(white, background) ? black : white;
	double toBlack = blackReaches ? towards(black) : 2, toWhite = whiteReaches ? towards(white) : 2;
	return toBlack <= toWhite ? Mix(colour, black, toBlack) : Mix(colour, white, toWhite);
}

ListMetrics ListMetrics::Measure(const QFont& rowFont)
{
	QFontMetricsF metrics(rowFont);
	ListMetrics m;
	m.name = metrics.horizontalAdvance(QStringLiteral("123456789012345"));
	m.size = metrics.horizontalAdvance(QStringLiteral("123456789 bytes")) + 5;
	m.kind = metrics.horizontalAdvance(QStringLiteral(" Graphics object (GROB) ")) + 5;
	m.total = m.name + m.size + m.kind + 14 + 6;
	return m;
}

DirList::DirList(Poster post, std::function<void()> open, std::function<QMimeData*()> drag, QWidget* parent)
	: QTreeView(parent), fPost(std::move(post)), fOpen(std::move(open)), fDrag(std::move(drag))
{
}

void DirList::keyPressEvent(QKeyEvent* event)
{
	// The menu items' own keys, for when the window does not take them as
	// shortcuts (not the active one).
	switch (event->key()) {
		case Qt::Key_Delete:
			if (event->modifiers() == Qt::NoModifier) {
				fPost(Message(AppMessage::kDelete));
				event->accept();
				return;
			}
			break;
		case Qt::Key_Backspace:
			if (event->modifiers() == Qt::NoModifier) {
				fPost(Message(AppMessage::kParentDir));
				event->accept();
				return;
			}
			break;
		case Qt::Key_Up:
			if (event->modifiers() == Qt::AltModifier) {
				fPost(Message(AppMessage::kParentDir));
				event->accept();
				return;
			}
			break;
		case Qt::Key_Space:
			// Space looks at the selected rows, as a desktop's file
			// manager previews its files.
			if (event->modifiers() == Qt::NoModifier && selectionModel()->hasSelection()) {
				fPost(Message(AppMessage::kLook));
				event->accept();
				return;
			}
			break;
		case Qt::Key_Return:
		case Qt::Key_Enter:
			// Enter opens the selected rows, as a double-click does.
			if (selectionModel()->hasSelection())
				fOpen();
			event->accept();
			return;
		default:
			break;
	}
	QTreeView::keyPressEvent(event);
}

void DirList::startDrag(Qt::DropActions)
{
	QMimeData* data = fDrag();
	if (data == nullptr)
		return;
	auto* drag = new QDrag(this);
	drag->setMimeData(data);
	drag->exec(Qt::CopyAction, Qt::CopyAction);
}

QFont HPWindow::RowFont()
{
	return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

HPWindow::HPWindow(Poster post) : fPost(std::move(post))
{
	setWindowTitle(QStringLiteral("Quillon"));
	setAcceptDrops(true);
	BuildMenus();

	QFont rowFont = RowFont();
	ListMetrics metrics = ListMetrics::Measure(rowFont);
	BuildList(rowFont, metrics);
	BuildHeader(metrics);
	ConnectList();
	BuildPanes();
	BuildStatusBar();

	BuildTools();
	UpdateTools();
	ShowLinkStatus(fStatus);

	fList->setFocus();
	PlaceFirst(metrics);
}

void HPWindow::BuildList(const QFont& rowFont, const ListMetrics& metrics)
{
	fModel = new DirModel(this);
	fModel->SetRowFont(rowFont);
	fList = new DirList([this](const Message& m) { PostIfFree(m); }, [this] { OpenSelection(); },
		[this] { return DragData(); }, this);
	fList->setObjectName(QStringLiteral("Directory"));
	fList->setModel(fModel);
	fList->setItemDelegate(new RowDelegate(fList));
	ShowAsRows(fList);
	fList->setSortingEnabled(false);
	fList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
	fList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
	// Rows go out to a file manager; nothing is dropped onto the list
	// itself (the window takes dropped files).
	fList->setDragEnabled(true);
	fList->setDragDropMode(QAbstractItemView::DragOnly);
	fList->setDefaultDropAction(Qt::CopyAction);
	fList->setMinimumSize(int(std::ceil(metrics.total * 0.5)), kListMinHeight);
}

// The columns as wide as their widest usual text; a click on one sorts by it.
void HPWindow::BuildHeader(const ListMetrics& metrics)
{
	auto* header = new DirHeader(fList);
	fList->setHeader(header);
	header->setFont(QApplication::font());
	// The window's extra width goes to the last column.
	header->setStretchLastSection(true);
	header->setMinimumSectionSize(kColumnMinWidth);
	header->setSectionsClickable(true);
	header->setSortIndicatorShown(true);
	header->setSortIndicator(DirModel::kName, Qt::AscendingOrder);
	header->resizeSection(DirModel::kName, int(std::lround(metrics.name)));
	header->resizeSection(DirModel::kSize, int(std::lround(metrics.size)));
	header->resizeSection(DirModel::kKind, int(std::lround(metrics.kind)));
	connect(header, &QHeaderView::sectionClicked, this, [this, header](int column) {
		bool shift = header->ClickModifiers().testFlag(Qt::ShiftModifier);
		fModel->HeaderClicked(column, shift);
		const DirModel::SortKey& first = fModel->Keys().front();
		fList->header()->setSortIndicator(first.column, first.reversed ? Qt::DescendingOrder : Qt::AscendingOrder);
	});
}

// A right click, a double-click and the selection, each to what it does.
void HPWindow::ConnectList()
{
	fList->setContextMenuPolicy(Qt::CustomContextMenu);
	connect(fList, &QWidget::customContextMenuRequested, this, &HPWindow::RowMenuRequested);
	// One message a double-click, whatever the style thinks of activation.
	connect(fList, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
		if (index.isValid())
			OpenSelection();
	});
	connect(fList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateTools(); });
	connect(fModel, &QAbstractItemModel::modelReset, this, [this] { UpdateTools(); });
}

void HPWindow::BuildPanes()
{
	// The computer's folder on the left, the calculator's list on the right,
	// as a file manager shows a device beside the disk.
	fSplitter = new QSplitter(Qt::Horizontal, this);
	fSplitter->setObjectName(QStringLiteral("Panes"));
	fSplitter->setChildrenCollapsible(false);
	fFolder = new FolderPane([this](const QObject* source) { return source == fList && !fRunning; },
		[this](const QString& folder) { ReceiveIntoFolder(folder); }, fSplitter);
	fFolder->SetChanged([this] { UpdateTools(); });
	fSplitter->addWidget(fFolder);

	auto* calculator = new QWidget(fSplitter);
	calculator->setObjectName(QStringLiteral("Calculator"));
	auto* layout = new QVBoxLayout(calculator);
	layout->setContentsMargins(0, 0, 0, 0);
	layout->setSpacing(kBorderSpacing);
	// Which calculator directory the rows are; empty until the first read.
	fPath = new QLabel(calculator);
	fPath->setObjectName(QStringLiteral("Path"));
	fPath->setTextFormat(Qt::PlainText);
	fPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
	fPath->setMinimumHeight(QFontMetrics(fPath->font()).height());
	fPath->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
	layout->addWidget(fPath);
	// Why the list is greyed: it is not the calculator's as it stands.
	fStale = new QLabel(calculator);
	fStale->setObjectName(QStringLiteral("Stale"));
	fStale->setTextFormat(Qt::PlainText);
	fStale->setWordWrap(true);
	fStale->setFrameShape(QFrame::StyledPanel);
	fStale->setMargin(kBorderSpacing);
	fStale->hide();
	layout->addWidget(fStale);
	layout->addWidget(fList);
	fSplitter->addWidget(calculator);
	fSplitter->setStretchFactor(0, 1);
	fSplitter->setStretchFactor(1, 1);

	auto* central = new QWidget(this);
	auto* outer = new QVBoxLayout(central);
	outer->setContentsMargins(kBorderSpacing, kBorderSpacing, kBorderSpacing, kBorderSpacing);
	outer->addWidget(fSplitter);
	setCentralWidget(central);
}

void HPWindow::BuildStatusBar()
{
	// The status bar: what runs now on the left, the link on the right.
	fActivity = new QLabel(this);
	fActivity->setObjectName(QStringLiteral("Activity"));
	fActivity->setTextFormat(Qt::PlainText);
	fActivity->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
	fBusy = new QProgressBar(this);
	fBusy->setObjectName(QStringLiteral("Busy"));
	fBusy->setRange(0, 0);
	fBusy->setTextVisible(false);
	fBusy->setMaximumWidth(QFontMetrics(font()).horizontalAdvance(QStringLiteral("MMMMMM")));
	fBusy->setMaximumHeight(QFontMetrics(font()).height());
	fBusy->hide();
	fLinkLine = new QLabel(this);
	fLinkLine->setObjectName(QStringLiteral("Link"));
	fLinkLine->setTextFormat(Qt::PlainText);
	statusBar()->addWidget(fBusy);
	statusBar()->addWidget(fActivity, 1);
	statusBar()->addPermanentWidget(fLinkLine);
	fProgressTimer = new QTimer(this);
	fProgressTimer->setInterval(250);
	connect(fProgressTimer, &QTimer::timeout, this, [this] { ShowWatchedProgress(); });
}

// The watched transfer's bytes and speed in the status bar, until it closes.
void HPWindow::ShowWatchedProgress()
{
	std::shared_ptr<XferProgress> progress = fWatched.lock();
	if (!progress || progress->Closed()) {
		fProgressTimer->stop();
		fWatched.reset();
		ShowActivity(fActivityText);
		return;
	}
	XferProgress::State state = progress->Snapshot();
	auto now = std::chrono::steady_clock::now();
	if (!fMovedSince && state.totalDone > 0) {
		fMovedSince = now;
		fMovedFrom = state.totalDone;
	}
	double seconds = fMovedSince ? std::chrono::duration<double>(now - *fMovedSince).count() : 0;
	// The speed once the bytes have moved for a second: the first block
	// waits for the calculator.
	std::optional<double> speed;
	if (seconds >= 1.0 && state.totalDone > fMovedFrom)
		speed = double(state.totalDone - fMovedFrom) / seconds;
	fActivity->setText(ProgressText(fWatchedTitle, state.totalDone, state.totalSize, speed));
}

void HPWindow::PlaceFirst(const ListMetrics& metrics)
{
	move(kPosition);
	// Room for the columns and the scroll bar beside them, and as much again
	// for the folder.
	int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, fList);
	int listWidth = int(std::lround(metrics.total + 20)) + scrollBar;
	resize(2 * listWidth, kHeight);
	// A first window no larger than the screen it opens on.
	if (QScreen* screen = QGuiApplication::primaryScreen()) {
		QRect kept = KeptOnScreen(QRect(pos(), size()), screen->availableGeometry());
		resize(kept.size());
		move(kept.topLeft());
	}
	// The list keeps room for its columns; the folder takes what is left.
	fSplitter->setSizes({std::max(kListMinHeight, width() - listWidth), listWidth - 2 * kBorderSpacing});
}

HPWindow::~HPWindow()
{
	for (const QString& folder : fDragFolders)
		QDir(folder).removeRecursively();
}

void HPWindow::BuildMenus()
{
	struct Item {
		const char* menu;
		const char* label;  // null: a separator
		uint32_t code;
		QKeySequence shortcut;
	};
	// "&" marks the letter that, with Alt (or alone in an open menu),
	// chooses the menu or item; it is shown underlined, not as a character.
	const Item items[] = {
		{"&File", "&Options", AppMessage::kOptions, QKeySequence(Qt::CTRL | Qt::Key_O)},
		{"&File", "Look at a &file…", AppMessage::kLookAtFile, {}},
		{"&File", nullptr, 0, {}},
		{"&File", "&Quit", AppMessage::kQuit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
		{"&Commands", "&Send", AppMessage::kSend, QKeySequence(Qt::CTRL | Qt::Key_S)},
		{"&Commands", "&Receive", AppMessage::kReceive, QKeySequence(Qt::CTRL | Qt::Key_D)},
		{"&Commands", "Receive as &text…", AppMessage::kReceiveText, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
		{"&Commands", "Loo&k", AppMessage::kLook, QKeySequence(Qt::CTRL | Qt::Key_L)},
		{"&Commands", "Read &dir", AppMessage::kReadDir, QKeySequence(Qt::CTRL | Qt::Key_R)},
		{"&Commands", "Ed&it\u2026", AppMessage::kEdit, QKeySequence(Qt::CTRL | Qt::Key_E)},
		{"&Commands", "&New program\u2026", AppMessage::kNewProgram, QKeySequence(Qt::CTRL | Qt::Key_N)},
		{"&Commands", "&Execute command", AppMessage::kExecute, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
		{"&Commands", "&Previous directory", AppMessage::kParentDir, QKeySequence(Qt::CTRL | Qt::Key_Up)},
		{"&Commands", "De&lete", AppMessage::kDelete, QKeySequence(Qt::Key_Delete)},
		{"&Commands", "&Upgrade ROM", AppMessage::kUpgrade, QKeySequence(Qt::CTRL | Qt::Key_U)},
		{"&Commands", nullptr, 0, {}},
		{"&Commands", "&Back up to folder\u2026", AppMessage::kBackup, {}},
		{"&Commands", "Rest&ore from folder\u2026", AppMessage::kRestore, {}},
		{"&Help", "&About...", AppMessage::kAbout, {}},
	};
	std::map<std::string, QMenu*> menus;
	for (const Item& item : items) {
		QMenu*& menu = menus[item.menu];
		if (menu == nullptr)
			menu = menuBar()->addMenu(QString::fromLatin1(item.menu));
		if (item.label == nullptr) {
			menu->addSeparator();
			continue;
		}
		QAction* action = menu->addAction(QString::fromUtf8(item.label));
		action->setShortcut(item.shortcut);
		// Keep every item where the table puts it (no platform menu roles).
		action->setMenuRole(QAction::NoRole);
		uint32_t code = item.code;
		connect(action, &QAction::triggered, this, [this, code] { Post(code); });
		fActions[code] = action;
	}
	AddSyncCommand(menus["&Commands"]);
	AddViewMenu(menus["&Help"]);
	AddHelpConnecting(menus["&Help"]);
	AddMenuKeys();
}

// The View menu, before Help: the computer's folder shown or not.
void HPWindow::AddViewMenu(QMenu* help)
{
	QMenu* view = new QMenu(QStringLiteral("&View"), this);
	menuBar()->insertMenu(help->menuAction(), view);
	fShowFolder = view->addAction(QStringLiteral("Show the computer's &folder"));
	fShowFolder->setObjectName(QStringLiteral("ShowFolder"));
	fShowFolder->setCheckable(true);
	fShowFolder->setChecked(true);
	fShowFolder->setShortcut(QKeySequence(Qt::Key_F9));
	connect(fShowFolder, &QAction::toggled, this, [this](bool shown) { SetFolderShown(shown); });
}

// Connecting a calculator…, first in the Help menu.
void HPWindow::AddHelpConnecting(QMenu* help)
{
	QAction* connecting = new QAction(QStringLiteral("&Connecting a calculator\u2026"), this);
	connecting->setObjectName(QStringLiteral("HelpConnecting"));
	connecting->setShortcut(QKeySequence(Qt::Key_F1));
	connect(connecting, &QAction::triggered, this, [this] { ShowHelpConnecting(); });
	help->insertAction(help->actions().value(0), connecting);
}

// The keys of other desktop programs beside the menus' own.
void HPWindow::AddMenuKeys()
{
	// Up a level as in a file manager: Alt+Up, and Backspace.
	fActions[AppMessage::kParentDir]->setShortcuts(
		{QKeySequence(Qt::CTRL | Qt::Key_Up), QKeySequence(Qt::ALT | Qt::Key_Up), QKeySequence(Qt::Key_Backspace)});
	// F10 opens the first menu, as in other desktop programs.
	auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
	connect(menuKey, &QShortcut::activated, this, [this] {
		QList<QAction*> all = menuBar()->actions();
		if (!all.isEmpty())
			menuBar()->setActiveAction(all.front());
	});
}

// Sync folder…, after the backup's two commands.
void HPWindow::AddSyncCommand(QMenu* commands)
{
	QAction* action = commands->addAction(QString::fromUtf8("S&ync folder\u2026"));
	action->setMenuRole(QAction::NoRole);
	connect(action, &QAction::triggered, this, [this] { Post(AppMessage::kSync); });
	fActions[AppMessage::kSync] = action;
}

QMenu* HPWindow::RowMenu()
{
	// Room for more items on a row, after these.
	auto* menu = new QMenu(this);
	menu->addAction(Action(AppMessage::kReceive));
	menu->addAction(Action(AppMessage::kReceiveText));
	menu->addAction(Action(AppMessage::kEdit));
	menu->addAction(Action(AppMessage::kLook));
	menu->addAction(Action(AppMessage::kDelete));
	return menu;
}

void HPWindow::RowMenuRequested(const QPoint& at)
{
	QModelIndex index = fList->indexAt(at);
	if (!index.isValid())
		return;
	// The menu is about the row under the mouse: it joins the selection
	// when it is in it, otherwise it becomes the selection.
	if (!fList->selectionModel()->isSelected(index))
		fList->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
	fList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
	QMenu* menu = RowMenu();
	menu->setAttribute(Qt::WA_DeleteOnClose);
	fRowMenu = menu;
	menu->popup(fList->viewport()->mapToGlobal(at));
}

QAction* HPWindow::Action(uint32_t code) const
{
	auto found = fActions.find(code);
	return found != fActions.end() ? found->second : nullptr;
}

void HPWindow::Post(uint32_t code)
{
	fPost(Message(code));
}

void HPWindow::PostIfFree(const Message& message)
{
	if (!fRunning) {
		fPost(message);
		return;
	}
	// Said, not kept: a key that acted a minute later would surprise.
	fActivity->setText(fActivity->text().section(QStringLiteral(" \u2014 "), 0, 0)
		+ QStringLiteral(" \u2014 busy: that key did nothing; press it again once this is done"));
}

void HPWindow::SetRunning(bool running)
{
	ASSERT_GUI_THREAD();
	if (fRunning && !running)
		fEnded++;
	fRunning = running;
	// Quit stays: the application asks once the command in hand is over.
	for (auto& [code, action] : fActions) {
		if (code != AppMessage::kQuit)
			action->setEnabled(!running);
	}
	fBusy->setVisible(running);
	if (!running && fWatched.expired())
		ShowActivity(QString());
	UpdateTools();
}

QAction* HPWindow::Tool(uint32_t code) const
{
	auto found = fToolActions.find(code);
	return found != fToolActions.end() ? found->second : nullptr;
}

void HPWindow::BuildTools()
{
	struct ToolItem {
		uint32_t code;
		const char* label;
		const char* icon;             // the desktop theme's name
		QStyle::StandardPixmap spare; // where the theme has none
		const char* tip;
	};
	const ToolItem items[] = {
		{AppMessage::kParentDir, "Up", "go-up", QStyle::SP_ArrowUp, "The calculator's parent directory"},
		{AppMessage::kReadDir, "Refresh", "view-refresh", QStyle::SP_BrowserReload, "Read the calculator's directory again"},
		{AppMessage::kSend, "Send", "go-next", QStyle::SP_ArrowRight,
			"Send the files selected on the left to the calculator"},
		{AppMessage::kReceive, "Receive", "go-previous", QStyle::SP_ArrowLeft,
			"Receive the selected variables into the folder on the left"},
		{AppMessage::kLook, "Look", "document-preview", QStyle::SP_FileDialogContentsView,
			"Look at what the selected variables hold"},
		{AppMessage::kEdit, "Edit", "document-edit", QStyle::SP_FileDialogDetailedView,
			"Edit the selected variable's text"},
		{AppMessage::kDelete, "Delete", "edit-delete", QStyle::SP_TrashIcon, "Delete the selected variables"},
		{AppMessage::kExecute, "Execute", "utilities-terminal", QStyle::SP_ComputerIcon, "Have the calculator run a command line"},
	};
	fTools = addToolBar(QStringLiteral("Commands"));
	fTools->setObjectName(QStringLiteral("Toolbar"));
	fTools->setMovable(false);
	fTools->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
	for (const ToolItem& item : items) {
		QAction* action = fTools->addAction(
			QIcon::fromTheme(QString::fromLatin1(item.icon), style()->standardIcon(item.spare)),
			QString::fromLatin1(item.label));
		action->setToolTip(QString::fromLatin1(item.tip));
		action->setObjectName(QStringLiteral("Tool") + QString::fromLatin1(item.label));
		uint32_t code = item.code;
		connect(action, &QAction::triggered, this, [this, code] {
			if (code == AppMessage::kSend)
				SendSelectedFiles();
			else if (code == AppMessage::kReceive && FolderShown())
				ReceiveIntoFolder(fFolder->Folder());
			else
				Post(code);
		});
		fToolActions[code] = action;
		if (code == AppMessage::kReadDir || code == AppMessage::kReceive)
			fTools->addSeparator();
	}
}

void HPWindow::UpdateTools()
{
	if (fTools == nullptr)
		return;
	bool rows = fList->selectionModel()->hasSelection();
	bool files = !FolderShown() || !fFolder->SelectedFiles().isEmpty();
	for (auto& [code, action] : fToolActions) {
		bool needs = code == AppMessage::kReceive || code == AppMessage::kLook || code == AppMessage::kEdit
			|| code == AppMessage::kDelete;
		bool on = !fRunning && (!needs || rows) && (code != AppMessage::kSend || files);
		action->setEnabled(on);
	}
}

void HPWindow::SendSelectedFiles()
{
	if (fRunning)
		return;
	if (!FolderShown()) {
		Post(AppMessage::kSend);
		return;
	}
	Message message(AppMessage::kSendChosen);
	bool any = false;
	for (const QString& file : fFolder->SelectedFiles()) {
		message.AddString("refs", QFile::encodeName(file).toStdString());
		any = true;
	}
	if (any)
		fPost(message);
}

void HPWindow::ReceiveIntoFolder(const QString& folder)
{
	if (fRunning)
		return;
	std::vector<DirEntry> selected = SelectedItems();
	if (selected.empty()) {
		Post(AppMessage::kReceive);
		return;
	}
	QByteArray directory = QFile::encodeName(folder);
	Message receive(AppMessage::kSaveChosen);
	receive.AddString("directory", directory.toStdString());
	// One row: under the name a receive of several would give it, so
	// nothing there is replaced without a question.
	if (selected.size() == 1)
		receive.AddString("name", LocalFiles::ReceiveNames(directory.toStdString(), {Charset::ToUtf8(selected.front().name)}).front());
	fPost(receive);
}

void HPWindow::SetFolderShown(bool shown)
{
	if (fShowFolder != nullptr && fShowFolder->isChecked() != shown)
		fShowFolder->setChecked(shown);
	fFolder->setVisible(shown);
	UpdateTools();
}

bool HPWindow::FolderShown() const
{
	return fShowFolder == nullptr || fShowFolder->isChecked();
}

std::string HPWindow::PanesText() const
{
	return std::string(FolderShown() ? "1 " : "0 ") + QFile::encodeName(fFolder->Folder()).toStdString();
}

void HPWindow::SetPanesText(const std::string& text)
{
	if (text.size() < 1 || (text[0] != '0' && text[0] != '1'))
		return;
	SetFolderShown(text[0] == '1');
	if (text.size() > 2 && text[1] == ' ')
		fFolder->SetFolder(QFile::decodeName(QByteArray::fromStdString(text.substr(2))));
}

void HPWindow::ShowLinkStatus(const LinkStatus& status)
{
	fStatus = status;
	QString port = QString::fromStdString(Shown::Escaped(status.port, Shown::Form::Line));
	QString line;
	if (!status.portOpen) {
		line = QStringLiteral("Port: %1 \u2014 not open").arg(port);
	} else {
		QString protocol = ServerWord(status.protocol);
		QString answer = status.answer == LinkStatus::Answer::Answering ? QStringLiteral("answering")
			: status.answer == LinkStatus::Answer::NotAnswering        ? QStringLiteral("not answering")
																	   : QString();
		line = QStringLiteral("Port: %1 \u00B7 %2").arg(port, protocol);
		if (!answer.isEmpty())
			line += QStringLiteral(" \u00B7 ") + answer;
	}
	fLinkLine->setText(line);
	fStale->setText(QString::fromStdString(Shown::Escaped(status.stale, Shown::Form::Message)));
	fStale->setVisible(!status.stale.empty());
	// Greyed, yet a row can still be chosen: a command then says what the
	// port or the calculator lacks.
	if (status.stale.empty()) {
		// The application's palette again, whatever it becomes later.
		fList->setPalette(QPalette());
	} else {
		QPalette palette = QApplication::palette(fList);
		for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
			palette.setColor(group, QPalette::Text, palette.color(QPalette::Disabled, QPalette::Text));
		fList->setPalette(palette);
	}
	fList->viewport()->update();
}

void HPWindow::ShowActivity(const QString& text)
{
	fActivityText = text;
	if (fWatched.expired())
		fActivity->setText(text);
}

void HPWindow::WatchProgress(std::shared_ptr<XferProgress> progress, const QString& title)
{
	fWatched = progress;
	fWatchedTitle = title;
	fMovedSince.reset();
	fMovedFrom = 0;
	fActivity->setText(title);
	fProgressTimer->start();
}

QString ProgressText(const QString& title, int64_t done, int64_t size, std::optional<double> bytesPerSecond)
{
	QString text = QStringLiteral("%1: %2 of %3 bytes")
					   .arg(title, QString::number(qlonglong(done)), QString::number(qlonglong(std::max(size, done))));
	if (bytesPerSecond && *bytesPerSecond > 0) {
		text += QStringLiteral(", %1 bytes/s").arg(qlonglong(std::llround(*bytesPerSecond)));
		int64_t left = std::max<int64_t>(0, size - done);
		int64_t seconds = int64_t(std::ceil(double(left) / *bytesPerSecond));
		text += seconds >= 60 ? QStringLiteral(", %1 min %2 s left").arg(seconds / 60).arg(seconds % 60)
							  : QStringLiteral(", %1 s left").arg(seconds);
	}
	return text;
}

QRect KeptOnScreen(const QRect& frame, const QRect& screen)
{
	QRect kept(frame.topLeft(), frame.size().boundedTo(screen.size()));
	if (kept.right() > screen.right())
		kept.moveRight(screen.right());
	if (kept.bottom() > screen.bottom())
		kept.moveBottom(screen.bottom());
	if (kept.left() < screen.left())
		kept.moveLeft(screen.left());
	if (kept.top() < screen.top())
		kept.moveTop(screen.top());
	return kept;
}

std::string PlaceText(const WindowPlace& place)
{
	return std::to_string(place.x) + " " + std::to_string(place.y) + " " + std::to_string(place.width) + " "
		+ std::to_string(place.height);
}

std::optional<WindowPlace> ReadPlace(const std::string& text)
{
	QStringList fields = QString::fromStdString(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
	if (fields.size() != 4)
		return std::nullopt;
	int numbers[4];
	for (int i = 0; i < 4; i++) {
		bool ok = false;
		numbers[i] = fields[i].toInt(&ok);
		if (!ok)
			return std::nullopt;
	}
	if (numbers[2] <= 0 || numbers[3] <= 0)
		return std::nullopt;
	return WindowPlace{numbers[0], numbers[1], numbers[2], numbers[3]};
}

WindowPlace HPWindow::Place() const
{
	// The frame's corner, as move() takes it back, and the inner size, as
	// resize() does: the window opens again exactly where it was.
	QPoint corner = frameGeometry().topLeft();
	return WindowPlace{corner.x(), corner.y(), width(), height()};
}

void HPWindow::SetPlace(const WindowPlace& place)
{
	QRect frame(place.x, place.y, place.width, place.height);
	if (frame.width() <= 0 || frame.height() <= 0)
		return;
	// Only where a screen shows enough of it to be taken and moved; then
	// all of it on that screen, smaller if the screen is.
	QScreen* best = nullptr;
	int most = 0;
	for (QScreen* screen : QGuiApplication::screens()) {
		QRect shown = screen->availableGeometry().intersected(frame);
		int area = shown.width() >= 50 && shown.height() >= 50 ? shown.width() * shown.height() : 0;
		if (area > most) {
			most = area;
			best = screen;
		}
	}
	if (best == nullptr)
		return;
	fKeepOnScreen = true;
	// The frame's own margins, where the window manager has told them.
	QMargins margins(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
		frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
	QRect outer(frame.topLeft(), frame.size().grownBy(margins));
	QRect kept = KeptOnScreen(outer, best->availableGeometry());
	resize(kept.size().shrunkBy(margins).expandedTo(minimumSizeHint()));
	move(kept.topLeft());
}

void HPWindow::OpenSelection()
{
	std::vector<DirEntry> selected = SelectedItems();
	if (selected.empty())
		return;
	// As a file manager: a folder opens, a file shows.
	PostIfFree(Message(IsDirectory(selected.front()) ? AppMessage::kInvoke : AppMessage::kLook));
}

namespace {

// The files of dragged rows, named at once; a target that reads them waits
// until the receive that makes them has ended.
class DraggedRows : public QMimeData {
public:
	DraggedRows(QList<QUrl> urls, std::function<void()> start, std::function<bool()> ready)
		: fUrls(std::move(urls)), fStart(std::move(start)), fReady(std::move(ready))
	{
		setUrls(fUrls);
	}

protected:
	QVariant retrieveData(const QString& mimeType, QMetaType type) const override
	{
		if (!fWaited) {
			fWaited = true;
			fStart();
			QDeadlineTimer deadline(kDragWait);
			while (!fReady() && !deadline.hasExpired())
				QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
		}
		return QMimeData::retrieveData(mimeType, type);
	}

private:
	QList<QUrl> fUrls;
	std::function<void()> fStart;
	std::function<bool()> fReady;
	mutable bool fWaited = false;
};

}  // namespace

QMimeData* HPWindow::DragData()
{
	std::vector<DirEntry> selected = SelectedItems();
	if (fRunning || selected.empty())
		return nullptr;
	QString pattern = QDir(QDir::tempPath()).filePath(QStringLiteral("quillon-drag-XXXXXX"));
	QByteArray folder = QFile::encodeName(pattern);
	if (mkdtemp(folder.data()) == nullptr)
		return nullptr;
	fDragFolders.push_back(QFile::decodeName(folder));
	// The names the receive gives the files, by its own rule.
	std::vector<std::string> shown;
	for (const DirEntry& item : selected)
		shown.push_back(Charset::ToUtf8(item.name));
	std::vector<std::string> names = LocalFiles::ReceiveNames(folder.toStdString(), shown);
	QList<QUrl> urls;
	QStringList files;
	for (const std::string& name : names) {
		QString file = QFile::decodeName(folder) + QLatin1Char('/') + QFile::decodeName(QByteArray::fromStdString(name));
		urls.append(QUrl::fromLocalFile(file));
		files.append(file);
	}
	Message receive(AppMessage::kSaveChosen);
	receive.AddString("directory", folder.toStdString());
	if (selected.size() == 1)
		receive.AddString("name", names.front());
	// Received only once a target asks for the files: a drop back onto
	// the window's own folder receives there instead.
	QPointer<HPWindow> poster(this);
	auto start = [poster, receive] {
		if (poster)
			poster->fPost(receive);
	};
	// Ready once every file is there, or once the receive has ended
	// without them (the person saw why).
	QPointer<HPWindow> window(this);
	auto ended = std::make_shared<int>(0);
	return new DraggedRows(urls, [window, ended, start] {
		if (window)
			*ended = window->fEnded;
		start();
	}, [window, files, ended] {
		if (std::all_of(files.begin(), files.end(), [](const QString& f) { return QFileInfo::exists(f); }))
			return true;
		return window.isNull() || (window->fEnded > *ended && !window->fRunning);
	});
}

void HPWindow::EmptyList()
{
	ASSERT_GUI_THREAD();
	fModel->Clear();
}

void HPWindow::AddItem(const DirEntry& item)
{
	ASSERT_GUI_THREAD();
	fModel->Add(item);
}

void HPWindow::SortItems()
{
	ASSERT_GUI_THREAD();
	fModel->Sort();
}

std::vector<DirEntry> HPWindow::SelectedItems() const
{
	std::vector<int> rows;
	for (const QModelIndex& index : fList->selectionModel()->selectedRows())
		rows.push_back(index.row());
	std::sort(rows.begin(), rows.end());
	std::vector<DirEntry> items;
	for (int row : rows)
		items.push_back(fModel->Item(row));
	return items;
}

void HPWindow::ShowPath(const QString& path)
{
	fPath->setText(path);
	fPath->setToolTip(path);
}

void HPWindow::SelectItem(const std::string& name)
{
	for (size_t row = 0; row < fModel->Count(); row++) {
		if (fModel->Item(int(row)).name != name)
			continue;
		QModelIndex index = fModel->index(int(row), DirModel::kName);
		fList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
		fList->scrollTo(index);
		return;
	}
}

bool HPWindow::event(QEvent* event)
{
	bool handled = QMainWindow::event(event);
	bool moved = event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show;
	if (moved && fKeepOnScreen && isVisible() && frameGeometry() != geometry()) {
		fKeepOnScreen = false;
		if (QScreen* shown = screen()) {
			QRect frame = frameGeometry();
			QRect kept = KeptOnScreen(frame, shown->availableGeometry());
			if (kept != frame) {
				resize(size() - (frame.size() - kept.size()));
				move(kept.topLeft());
			}
		}
	}
	return handled;
}

void HPWindow::CloseForQuit()
{
	fMayClose = true;
	close();
}

void HPWindow::closeEvent(QCloseEvent* event)
{
	if (fMayClose) {
		event->accept();
		return;
	}
	// The application asks the user, and closes the window if they agree.
	event->ignore();
	Post(AppMessage::kQuit);
}

void HPWindow::dragEnterEvent(QDragEnterEvent* event)
{
	const QMimeData* data = event->mimeData();
	// Nothing while a command runs, and not our own rows coming back; the
	// computer's folder's files only over the calculator's side.
	bool fromFolder = event->source() != nullptr && event->source() == fFolder->List();
	if (fRunning || (event->source() != nullptr && !fromFolder)) {
		event->ignore();
		return;
	}
	if (data->hasUrls()) {
		for (const QUrl& url : data->urls()) {
			if (url.isLocalFile()) {
				event->acceptProposedAction();
				return;
			}
		}
	}
	event->ignore();
}

void HPWindow::dragMoveEvent(QDragMoveEvent* event)
{
	bool fromFolder = event->source() != nullptr && event->source() == fFolder->List();
	if (fromFolder && fFolder->isVisible()
		&& fFolder->rect().contains(fFolder->mapFrom(this, event->position().toPoint()))) {
		event->ignore();
		return;
	}
	event->setDropAction(Qt::CopyAction);
	event->accept();
}

void HPWindow::dropEvent(QDropEvent* event)
{
	bool fromFolder = event->source() != nullptr && event->source() == fFolder->List();
	if ((event->source() != nullptr && !fromFolder)
		|| (fromFolder && fFolder->isVisible()
			&& fFolder->rect().contains(fFolder->mapFrom(this, event->position().toPoint())))) {
		event->ignore();
		return;
	}
	Message message(AppMessage::kSendChosen);
	bool any = false;
	for (const QUrl& url : event->mimeData()->urls()) {
		if (!url.isLocalFile())
			continue;
		message.AddString("refs", QFile::encodeName(url.toLocalFile()).toStdString());
		any = true;
	}
	if (!any) {
		event->ignore();
		return;
	}
	if (fRunning) {
		event->ignore();
		return;
	}
	event->setDropAction(Qt::CopyAction);
	event->accept();
	fPost(message);
}

QString ConnectingText()
{
	// Per model: the cable, the server to start, the calculator's I/O
	// settings; then the computer's side.
	return QStringLiteral(
		"<h2>Connecting a calculator</h2>"
		"<p>Quillon talks to the calculator's own server over a serial line: the XModem server (XSERV) of "
		"the HP 49G and later, or the Kermit server every HP 48 and 49 has. File \u203A Options chooses the "
		"port, the speed and which server (Auto finds the one that answers).</p>"
		"<table border='1' cellpadding='4' cellspacing='0'>"
		"<tr><th>Model</th><th>Cable</th><th>Server to start</th></tr>"
		"<tr><td>HP 48S, 48SX</td><td>HP's 4-pin serial cable to a serial port, or through a USB-serial "
		"adapter</td><td>Kermit: type <b>SERVER</b> and press ENTER (the I/O menu's SERVE does the same)</td></tr>"
		"<tr><td>HP 48G, 48GX, 48G+</td><td>the same 4-pin serial cable</td><td>Kermit: type <b>SERVER</b> and "
		"press ENTER, or choose Start Server in the I/O application</td></tr>"
		"<tr><td>HP 49G</td><td>its serial cable (the 4-pin plug at the top)</td><td>XModem: type <b>XSERV</b> and "
		"press ENTER; or Kermit: <b>SERVER</b></td></tr>"
		"<tr><td>HP 49g+, 50g</td><td>a USB cable (mini-B at the calculator); the 50g also takes the 4-pin "
		"serial cable</td><td>XModem: type <b>XSERV</b> and press ENTER; or Kermit: <b>SERVER</b></td></tr>"
		"</table>"
		"<h3>The calculator's I/O settings</h3>"
		"<p>Wire (not infrared), the speed chosen in Options (9600 bps unless you changed it; the HP 48's "
		"Kermit goes no faster), no parity. On an HP 48 these live in the variable IOPAR in HOME; purging "
		"IOPAR brings back the defaults. Press CANCEL on the calculator to stop its server.</p>"
		"<h3>The computer's side</h3>"
		"<ul>"
		"<li>A USB-serial adapter or a 49g+/50g on USB is <tt>/dev/ttyUSB0</tt> (the next one "
		"<tt>/dev/ttyUSB1</tt>); a built-in serial port is <tt>/dev/ttyS0</tt>. <tt>quillon-cli ports</tt> "
		"lists what the system has.</li>"
		"<li>Serial ports belong to the group <tt>dialout</tt>: add yourself once with <tt>sudo adduser "
		"$USER dialout</tt>, then log out and in again.</li>"
		"<li>Only one program at a time can talk to the port: close a terminal program or another "
		"link program first.</li>"
		"</ul>");
}

void HPWindow::ShowHelpConnecting()
{
	auto* dialog = new QDialog(this);
	dialog->setAttribute(Qt::WA_DeleteOnClose);
	dialog->setObjectName(QStringLiteral("Connecting"));
	dialog->setWindowTitle(QStringLiteral("Connecting a calculator"));
	auto* text = new QTextBrowser(dialog);
	text->setObjectName(QStringLiteral("ConnectingText"));
	text->setHtml(ConnectingText());
	auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
	connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
	auto* layout = new QVBoxLayout(dialog);
	layout->addWidget(text);
	layout->addWidget(buttons);
	QFontMetrics metrics(font());
	dialog->resize(metrics.averageCharWidth() * 90, metrics.height() * 34);
	Placement::OnTopOf(dialog, this);
	dialog->show();
}
