// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the menus and the list of the calculator's current
// directory. It runs no job: menus, keys, double-clicks and dropped files
// post their message to the application; the close box and Quit post a quit
// request, and the window closes only when the application has decided.
#pragma once

#include "desktop/FrontEnd.h"
#include "jobs/Entries.h"
#include "platform/Message.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QTreeView>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DirModel;
class FolderPane;
class QAction;
class QMimeData;
class QProgressBar;
class QSplitter;
class QTimer;
class QToolBar;
class XferProgress;

using Poster = std::function<void(const Message&)>;

// Colours that can be read on each other: WCAG's contrast ratio of two
// colours, and the colour moved towards black or white, as little as needed,
// until it reaches kReadableContrast against the background.
inline constexpr double kReadableContrast = 4.5;
double Luminance(const QColor& colour);
double Contrast(const QColor& a, const QColor& b);
QColor Readable(const QColor& colour, const QColor& background);

// The column widths, measured in the font the rows are drawn in.
struct ListMetrics {
	double name;  // "123456789012345"
	double size;  // "123456789 bytes" + 5
	double kind;  // " Graphics object (GROB) " + 5: the kinds' names
	double total; // the three + 20
	static ListMetrics Measure(const QFont& rowFont);
};

// Where the main window stands on the screen, kept between runs.
struct WindowPlace {
	int x = 0, y = 0, width = 0, height = 0;
};
// As the settings keep it: "x y width height"; nothing for a text that is
// not four numbers with a size above 0.
std::string PlaceText(const WindowPlace& place);
std::optional<WindowPlace> ReadPlace(const std::string& text);
// A window's frame moved, and made smaller where it must, so that all of it
// is inside `screen`.
QRect KeptOnScreen(const QRect& frame, const QRect& screen);

// What the status bar says of a transfer: "Uploading files: 1 024 of 4 096
// bytes, 960 bytes/s, 4 s left"; the speed and the time left once bytes
// have moved for a while.
QString ProgressText(const QString& title, int64_t done, int64_t size, std::optional<double> bytesPerSecond);

// Help › Connecting a calculator: per model the cable, its server, the
// calculator's I/O settings, and the computer's side.
QString ConnectingText();

class DirList : public QTreeView {
public:
	// `open`: Enter on the selection; `drag`: the data of the selected rows
	// dragged out, or null when they cannot go now.
	DirList(Poster post, std::function<void()> open, std::function<QMimeData*()> drag, QWidget* parent);

protected:
	void keyPressEvent(QKeyEvent* event) override;
	void startDrag(Qt::DropActions supportedActions) override;

private:
	Poster fPost;
	std::function<void()> fOpen;
	std::function<QMimeData*()> fDrag;
};

class HPWindow : public QMainWindow {
public:
	static constexpr QPoint kPosition{200, 100};
	// The first size: some twenty rows.
	static constexpr int kHeight = 440;
	static constexpr int kListMinHeight = 100;

	explicit HPWindow(Poster post);
	~HPWindow() override;

	void EmptyList();
	void AddItem(const DirEntry& item);
	void SortItems();
	// In the list's order.
	std::vector<DirEntry> SelectedItems() const;
	// The calculator directory the list shows, in the line above it.
	void ShowPath(const QString& path);
	// The row with this name (the calculator's bytes) becomes the selection
	// and the current row, scrolled into view; none has it: no change.
	void SelectItem(const std::string& name);
	QLabel* PathLine() const { return fPath; }

	// The application has decided to end: now the window may close.
	void CloseForQuit();

	// A command is in hand: the commands that would start another are
	// disabled (they would only wait behind it), and the list's keys,
	// double-clicks and drops do nothing, until it ends.
	void SetRunning(bool running);
	bool Running() const { return fRunning; }

	// Where the window stands (its frame's corner and its inner size), and
	// back, kept inside the screen it is on; a place that no screen shows
	// is not taken.
	WindowPlace Place() const;
	void SetPlace(const WindowPlace& place);

	// The computer's folder beside the list.
	FolderPane* Folder() const { return fFolder; }
	void SetFolderShown(bool shown);
	bool FolderShown() const;
	// As the settings keep it: "1 /home/me/calc" (shown, and the folder).
	std::string PanesText() const;
	void SetPanesText(const std::string& text);

	// The status bar: the link, what runs now, and the list greyed with a
	// line saying why while the link says it is stale.
	void ShowLinkStatus(const LinkStatus& status);
	const LinkStatus& Status() const { return fStatus; }
	// What runs now ("" for nothing); a busy notice's words.
	void ShowActivity(const QString& text);
	// A transfer's bytes, speed and time left, until its progress closes.
	void WatchProgress(std::shared_ptr<XferProgress> progress, const QString& title);
	QLabel* LinkLine() const { return fLinkLine; }
	QLabel* ActivityLine() const { return fActivity; }
	QLabel* StaleLine() const { return fStale; }
	bool ListGreyed() const { return !fStatus.stale.empty(); }
	// The toolbar's button for `code` (kParentDir, kReadDir, kSend,
	// kReceive, kLook, kEdit, kDelete, kExecute).
	QAction* Tool(uint32_t code) const;
	QToolBar* Tools() const { return fTools; }
	// Send with the toolbar: the files selected in the computer's folder;
	// Receive: the selected rows into that folder. Without the folder shown,
	// the panels, as the menu's commands.
	void SendSelectedFiles();
	void ReceiveIntoFolder(const QString& folder);

	// Double-click or Enter: a directory is entered, variables are looked at.
	void OpenSelection();
	// The selected rows dragged out: each is received into a folder of its
	// own under the temporary directory, and the data names the files
	// there; a file manager that asks for them waits (bounded) until the
	// receive has ended. Null with nothing selected or while a command runs.
	QMimeData* DragData();

	DirList* List() const { return fList; }
	DirModel* Model() const { return fModel; }
	// The menu item that posts `code`.
	QAction* Action(uint32_t code) const;
	static QFont RowFont();
	// The menu of a row's right click while it is open, else null.
	QMenu* OpenRowMenu() const { return fRowMenu; }

protected:
	// Once the window manager has framed the window, the frame is brought
	// whole onto its screen (the frame's size is not known before).
	bool event(QEvent* event) override;
	void closeEvent(QCloseEvent* event) override;
	void dragEnterEvent(QDragEnterEvent* event) override;
	void dragMoveEvent(QDragMoveEvent* event) override;
	void dropEvent(QDropEvent* event) override;

private:
	// The window's parts, in the order the constructor builds them.
	void BuildMenus();
	void BuildList(const QFont& rowFont, const ListMetrics& metrics);
	void BuildHeader(const ListMetrics& metrics);
	void ConnectList();
	void BuildPanes();
	void BuildStatusBar();
	void ShowWatchedProgress();
	// The first size and place, before any the settings keep.
	void PlaceFirst(const ListMetrics& metrics);
	void AddSyncCommand(QMenu* commands);
	void AddViewMenu(QMenu* help);
	void AddHelpConnecting(QMenu* help);
	void AddMenuKeys();
	void BuildTools();
	// The toolbar's commands that need a selection, on or off by it.
	void UpdateTools();
	void ShowHelpConnecting();
	// The items of a row's menu: the menu bar's own, so their keys show.
	QMenu* RowMenu();
	void RowMenuRequested(const QPoint& at);
	void Post(uint32_t code);
	// What the user's own gestures post: nothing while a command runs.
	void PostIfFree(const Message& message);

	Poster fPost;
	DirModel* fModel;
	DirList* fList;
	QLabel* fPath;
	QLabel* fStale;
	FolderPane* fFolder;
	QSplitter* fSplitter;
	QToolBar* fTools = nullptr;
	QLabel* fLinkLine;
	QLabel* fActivity;
	QProgressBar* fBusy;
	QTimer* fProgressTimer;
	std::weak_ptr<XferProgress> fWatched;
	QString fWatchedTitle;
	// When the watched transfer's first bytes moved, and how many.
	std::optional<std::chrono::steady_clock::time_point> fMovedSince;
	int64_t fMovedFrom = 0;
	QString fActivityText;
	LinkStatus fStatus;
	std::map<uint32_t, QAction*> fActions;
	std::map<uint32_t, QAction*> fToolActions;
	QAction* fShowFolder = nullptr;
	bool fKeepOnScreen = true;
	bool fMayClose = false;
	bool fRunning = false;
	// How many commands have ended, for a drag that waits for its receive.
	int fEnded = 0;
	QPointer<QMenu> fRowMenu;
	// Folders of dragged rows; removed with the window.
	std::vector<QString> fDragFolders;
};
