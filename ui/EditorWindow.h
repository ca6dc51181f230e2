// SPDX-License-Identifier: GPL-3.0-or-later
// A calculator variable's text in a window of its own: the calculator's
// characters in a fixed-width font, coloured (ProgramHighlighter), the
// delimiter that matches the one at the cursor marked, the line and column
// below, undo and redo, find. Save posts the text to the application
// (AppMessage::kEditSave), which compiles it on the calculator under the
// variable's name and answers through Saved. The title names the variable
// and its directory and marks changes not saved; closing with such changes
// asks first.
#pragma once

#include "desktop/FrontEnd.h"
#include "ui/HPWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>

class ProgramHighlighter;
class QMessageBox;

class EditorWindow : public QMainWindow {
public:
	EditorWindow(int id, const FrontEnd::EditDocument& document, Poster post, QWidget* parent = nullptr);

	int Id() const { return fId; }
	// Whether it edits the variable `name` of the calculator's `directory`.
	bool Edits(const std::string& name, const std::string& directory) const
	{
		return fDocument.name == name && fDocument.directory == directory;
	}
	// Changes since the text was opened or last saved.
	bool Unsaved() const;
	// Compiles the text on the calculator, once no character in it is one
	// the calculator lacks (else the cursor goes there and nothing is sent).
	void Save();
	// The application's answer to the last Save.
	void Saved(const FrontEnd::EditSaved& saved);
	// Closes without asking: the application is ending and the person has
	// already been told what is not saved.
	void CloseNow();

	// What the window shows, for the tests and the screenshots.
	QPlainTextEdit* Editor() const { return fEditor; }
	QLabel* ProblemLine() const { return fProblem; }
	QLabel* PlaceLine() const { return fPlace; }
	QLineEdit* FindLine() const { return fFind; }
	bool Saving() const { return fSaving; }
	// The positions marked as a matching pair, empty when none.
	QList<int> MarkedPair() const { return fMarked; }
	// The close question while it is open, else null.
	QMessageBox* CloseQuestion() const { return fQuestion; }
	QString Text() const;
	// Finds the find line's text after the cursor (or before it), wrapping
	// around; false when the text holds none.
	bool FindNext(bool backwards = false);

protected:
	void closeEvent(QCloseEvent* event) override;
	void changeEvent(QEvent* event) override;

private:
	void BuildMenus();
	void ShowTitle();
	void CursorMoved();
	void ShowProblem(const QString& text);

	const int fId;
	FrontEnd::EditDocument fDocument;
	Poster fPost;
	QPlainTextEdit* fEditor;
	ProgramHighlighter* fHighlighter;
	QLabel* fProblem;
	QLabel* fPlace;
	QWidget* fFindBar;
	QLineEdit* fFind;
	QList<int> fMarked;
	QPointer<QMessageBox> fQuestion;
	bool fSaving = false;
	// The text as it went with the save in hand.
	QString fSavingText;
	bool fCloseAfterSave = false;
	bool fMayClose = false;
};
