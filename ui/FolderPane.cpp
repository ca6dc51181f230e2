// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/FolderPane.h"

#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kSpacing = 4;

}  // namespace

FolderList::FolderList(std::function<bool(const QObject*)> accepts, std::function<void(const QString&)> dropped,
	QWidget* parent)
	: QTreeView(parent), fAccepts(std::move(accepts)), fDropped(std::move(dropped))
{
	setDragEnabled(true);
	setAcceptDrops(true);
	setDropIndicatorShown(true);
	setDragDropMode(QAbstractItemView::DragDrop);
	setDefaultDropAction(Qt::CopyAction);
}

QString FolderList::DropFolder(const QPoint& at) const
{
	auto* files = static_cast<QFileSystemModel*>(model());
	QModelIndex index = indexAt(at);
	if (index.isValid() && files->isDir(index))
		return files->filePath(index);
	return files->filePath(rootIndex());
}

void FolderList::startDrag(Qt::DropActions)
{
	// A copy only: a move would have the view remove what it dragged.
	QModelIndexList rows = selectionModel()->selectedRows();
	if (rows.isEmpty())
		return;
	QMimeData* data = model()->mimeData(rows);
	if (data == nullptr)
		return;
	auto* drag = new QDrag(this);
	drag->setMimeData(data);
	drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void FolderList::dragEnterEvent(QDragEnterEvent* event)
{
	// Only the calculator's rows are dropped here; nothing moves files
	// about on the computer.
	if (fAccepts(event->source())) {
		event->setDropAction(Qt::CopyAction);
		event->accept();
		return;
	}
	event->ignore();
}

void FolderList::dragMoveEvent(QDragMoveEvent* event)
{
	if (fAccepts(event->source())) {
		event->setDropAction(Qt::CopyAction);
		event->accept();
		return;
	}
	event->ignore();
}

void FolderList::dropEvent(QDropEvent* event)
{
	if (!fAccepts(event->source())) {
		event->ignore();
		return;
	}
	event->setDropAction(Qt::CopyAction);
	event->accept();
	fDropped(DropFolder(event->position().toPoint()));
}

void ShowAsRows(QTreeView* list)
{
	list->setRootIsDecorated(false);
	list->setItemsExpandable(false);
	list->setUniformRowHeights(true);
	list->setAllColumnsShowFocus(true);
	list->setSelectionMode(QAbstractItemView::ExtendedSelection);
	list->setSelectionBehavior(QAbstractItemView::SelectRows);
	list->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

FolderPane::FolderPane(std::function<bool(const QObject*)> accepts, std::function<void(const QString&)> dropped,
	QWidget* parent)
	: QWidget(parent)
{
	setObjectName(QStringLiteral("Folder"));
	fModel = new QFileSystemModel(this);
	fModel->setReadOnly(true);
	fModel->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs);
	fModel->setRootPath(QDir::homePath());

	fList = new FolderList(std::move(accepts), std::move(dropped), this);
	fList->setObjectName(QStringLiteral("Files"));
	fList->setModel(fModel);
	ShowAsRows(fList);
	fList->setSortingEnabled(true);
	fList->sortByColumn(0, Qt::AscendingOrder);
	// Name and size; the kind and the date are a file manager's business.
	fList->setColumnHidden(2, true);
	fList->setColumnHidden(3, true);
	fList->header()->setStretchLastSection(false);
	fList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
	fList->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
	fList->installEventFilter(this);
	connect(fList, &QAbstractItemView::activated, this, [this](const QModelIndex& index) { Open(index); });

	fUp = new QToolButton(this);
	fUp->setObjectName(QStringLiteral("FolderUp"));
	fUp->setIcon(QIcon::fromTheme(QStringLiteral("go-up"), style()->standardIcon(QStyle::SP_FileDialogToParent)));
	fUp->setToolTip(QStringLiteral("Up to the folder that holds this one (Alt+Up)"));
	fUp->setAutoRaise(true);
	connect(fUp, &QToolButton::clicked, this, [this] { Up(); });

	fPath = new QLineEdit(this);
	fPath->setObjectName(QStringLiteral("FolderPath"));
	fPath->setToolTip(QStringLiteral("The computer's folder; type another and press Enter"));
	connect(fPath, &QLineEdit::returnPressed, this, [this] {
		if (!SetFolder(fPath->text()))
			fPath->setText(fFolder);
	});

	auto* top = new QHBoxLayout;
	top->setContentsMargins(0, 0, 0, 0);
	top->setSpacing(kSpacing);
	top->addWidget(fUp);
	top->addWidget(fPath, 1);
	auto* layout = new QVBoxLayout(this);
	layout->setContentsMargins(0, 0, 0, 0);
	layout->setSpacing(kSpacing);
	layout->addLayout(top);
	layout->addWidget(fList, 1);

	connect(fList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
		if (fChanged)
			fChanged();
	});
	SetFolder(QDir::homePath());
}

bool FolderPane::SetFolder(const QString& path)
{
	QFileInfo info(path);
	if (path.isEmpty() || !info.isDir())
		return false;
	fFolder = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
	fModel->setRootPath(fFolder);
	fList->setRootIndex(fModel->index(fFolder));
	fList->selectionModel()->clearSelection();
	fPath->setText(QDir::toNativeSeparators(fFolder));
	fUp->setEnabled(!QDir(fFolder).isRoot());
	if (fChanged)
		fChanged();
	return true;
}

void FolderPane::Up()
{
	QDir folder(fFolder);
	QString left = folder.dirName();
	if (!folder.cdUp())
		return;
	SetFolder(folder.absolutePath());
	// The folder just left is the current row, as in a file manager.
	QModelIndex index = fModel->index(QDir(fFolder).filePath(left));
	if (index.isValid())
		fList->setCurrentIndex(index);
}

QStringList FolderPane::SelectedFiles() const
{
	QStringList files;
	for (const QModelIndex& index : fList->selectionModel()->selectedRows()) {
		if (!fModel->isDir(index))
			files.append(fModel->filePath(index));
	}
	files.sort();
	return files;
}

void FolderPane::Open(const QModelIndex& index)
{
	if (index.isValid() && fModel->isDir(index))
		SetFolder(fModel->filePath(index));
}

bool FolderPane::eventFilter(QObject* watched, QEvent* event)
{
	// The window's keys for the calculator (Backspace and Alt+Up to its
	// parent, Delete its variables) mean this folder here.
	if (watched == fList && event->type() == QEvent::ShortcutOverride) {
		auto* key = static_cast<QKeyEvent*>(event);
		bool ours = (key->modifiers() == Qt::NoModifier
						&& (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete))
			|| (key->key() == Qt::Key_Up && key->modifiers() == Qt::AltModifier);
		if (ours) {
			event->accept();
			return true;
		}
	}
	if (watched == fList && event->type() == QEvent::KeyPress) {
		auto* key = static_cast<QKeyEvent*>(event);
		bool up = (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier)
			|| (key->key() == Qt::Key_Up && key->modifiers() == Qt::AltModifier);
		if (up) {
			Up();
			return true;
		}
		// Nothing on the computer is deleted from here.
		if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier)
			return true;
		if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
			Open(fList->currentIndex());
			return true;
		}
	}
	return QWidget::eventFilter(watched, event);
}
