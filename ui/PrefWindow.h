// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences window: the serial device and speed, the four program
// options and what becomes of a text file sent. It works on a snapshot of the settings taken as it opens; Use
// hands the result back to the application's settings, Save also writes the
// file, and both then tell the application ("MPCG"). Cancel and the close
// box change nothing. Several may be open at once; the last confirmed wins.
#pragma once

#include "settings/Settings.h"

#include <QWidget>

class Looper;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QPushButton;

class PrefWindow : public QWidget {
public:
	static constexpr int kButtonGap = 10;
	static constexpr int kBottomGap = 6;

	PrefWindow(Settings& settings, Looper& application, QWidget* parent);

	QComboBox* PortPopup() const { return fPortPopup; }
	QComboBox* SpeedPopup() const { return fSpeedPopup; }
	// Auto, then each server of the table (jobs/Servers.h), its id as the
	// item's data.
	QComboBox* ProtocolPopup() const { return fProtocolPopup; }
	QComboBox* ParityPopup() const { return fParityPopup; }
	QCheckBox* AskDelBox() const { return fAskDelBox; }
	QCheckBox* ReadStartBox() const { return fReadStartBox; }
	QCheckBox* ReadXferBox() const { return fReadXferBox; }
	QCheckBox* SaveExitBox() const { return fSaveExitBox; }
	// What a text file sent is: asked, always compiled, never compiled.
	QComboBox* CompilePopup() const { return fCompilePopup; }
	// The desktop's colours, light or dark.
	QComboBox* ColoursPopup() const { return fColoursPopup; }
	QCheckBox* AskReplaceBox() const { return fAskReplaceBox; }
	QPushButton* UseButton() const { return fUse; }
	QPushButton* SaveButton() const { return fSave; }
	QPushButton* CancelButton() const { return fCancel; }

	// The speed pop-up's item for a rate constant, and the constant stored
	// for an item's label.
	static int SpeedIndex(int32_t dataRate);
	static int32_t SpeedForLabel(const QString& label);
	// What the port pop-up shows for a device.
	static QString PortText(const std::string& name, const std::string& description);
	static QString MissingPortText(const std::string& name);
	// "Cancel" in the plain font, plus 25, whole pixels.
	static int ButtonWidth(const QFont& font);

protected:
	void keyPressEvent(QKeyEvent* event) override;

private:
	// The window's boxes and rows, top to bottom.
	QGroupBox* PortBox();
	QGroupBox* ProtocolBox();
	QGroupBox* OptionBox();
	QHBoxLayout* CompileRow(QWidget* parent);
	QHBoxLayout* ButtonsRow();
	void FillPorts();
	void UpdatePrefs(Settings& into) const;
	void Confirm(bool save);
	QHBoxLayout* ColoursRow(QWidget* parent);
	QCheckBox* AskReplaceRow(QWidget* parent);

	Settings& fSettings;
	Looper& fApplication;
	const Settings fShown;
	QComboBox* fPortPopup;
	QComboBox* fSpeedPopup;
	QComboBox* fProtocolPopup;
	QComboBox* fParityPopup;
	QCheckBox* fAskDelBox;
	QCheckBox* fReadStartBox;
	QCheckBox* fReadXferBox;
	QCheckBox* fSaveExitBox;
	QComboBox* fCompilePopup;
	QComboBox* fColoursPopup = nullptr;
	QCheckBox* fAskReplaceBox = nullptr;
	QPushButton* fUse;
	QPushButton* fSave;
	QPushButton* fCancel;
};
