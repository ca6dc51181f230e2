// SPDX-License-Identifier: GPL-3.0-or-later
// The computer's side of the main window: one folder's files, its path, a
// button and the keys to go up, as a file manager shows them. Files dragged
// out of it go to the calculator; the calculator's rows dropped on it are
// received into the folder they land on.
#pragma once

#include <QTreeView>
#include <QWidget>

#include <functional>

class QFileSystemModel;
class QLineEdit;
class QToolButton;

// A list as both panes of the main window show one: flat, whole rows
// selected, several with Shift and Ctrl, nothing edited in place.
void ShowAsRows(QTreeView* list);

class FolderList : public QTreeView {
public:
	// `accepts`: whether a drag from this source may be dropped here;
	// `dropped`: the rows of that source dropped into this folder.
	FolderList(std::function<bool(const QObject*)> accepts, std::function<void(const QString&)> dropped,
		QWidget* parent);
	// The folder a drop at `at` (the viewport's coordinates) goes into: the
	// folder row under it, else the folder shown.
	QString DropFolder(const QPoint& at) const;

protected:
	void startDrag(Qt::DropActions supportedActions) override;
	void dragEnterEvent(QDragEnterEvent* event) override;
	void dragMoveEvent(QDragMoveEvent* event) override;
	void dropEvent(QDropEvent* event) override;

private:
	std::function<bool(const QObject*)> fAccepts;
	std::function<void(const QString&)> fDropped;
};

class FolderPane : public QWidget {
public:
	FolderPane(std::function<bool(const QObject*)> accepts, std::function<void(const QString&)> dropped,
		QWidget* parent);

	// An existing folder is shown; anything else changes nothing (false).
	bool SetFolder(const QString& path);
	QString Folder() const { return fFolder; }
	void Up();
	// The files (not folders) selected, as paths.
	QStringList SelectedFiles() const;
	FolderList* List() const { return fList; }
	QLineEdit* PathEdit() const { return fPath; }
	QToolButton* UpButton() const { return fUp; }
	// Called when the selection or the folder changes.
	void SetChanged(std::function<void()> changed) { fChanged = std::move(changed); }

protected:
	bool eventFilter(QObject* watched, QEvent* event) override;

private:
	void Open(const QModelIndex& index);

	QFileSystemModel* fModel;
	FolderList* fList;
	QLineEdit* fPath;
	QToolButton* fUp;
	QString fFolder;
	std::function<void()> fChanged;
};
