// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PrefWindow.h"

#include "desktop/FrontEnd.h"
#include "desktop/Messages.h"
#include "ui/Colours.h"
#include "jobs/Servers.h"
#include "objects/Shown.h"
#include "platform/Looper.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <iterator>

namespace {

// The words for each server, by its id: the compiler asks for a new one's.
QString ServerLabel(ServerProtocol id)
{
	switch (id) {
		case ServerProtocol::Auto: return QStringLiteral("Auto (the one that answers)");
		case ServerProtocol::XModem: return QStringLiteral("XModem server (XSERV)");
		case ServerProtocol::Kermit: return QStringLiteral("Kermit server");
	}
	return {};
}

constexpr int kBorderSpacing = 4;
constexpr int kBoxSpacing = 6;

struct Speed {
	const char* label;
	DataRate rate;
};
// What an HP 48 can do, then the faster rates of a 49G or 50g; any other
// rate is 9600, both ways.
constexpr Speed kSpeeds[] = {
	{"1200 bps", kBps1200},
	{"2400 bps", kBps2400},
	{"4800 bps", kBps4800},
	{"9600 bps", kBps9600},
	{"19200 bps (49G/50g)", kBps19200},
	{"38400 bps (49G/50g)", kBps38400},
	{"57600 bps (49G/50g)", kBps57600},
	{"115200 bps (49G/50g)", kBps115200},
};
constexpr int kSpeed9600 = 3;

// The choices for a text file, in the order of the pop-up: ask, compile,
// send as it is.
constexpr const char* kCompileChoices[] = {"Ask", "Always compile", "Never (send as it is)"};

QCheckBox* MakeBox(const char* text, bool on, QWidget* parent)
{
	auto* box = new QCheckBox(QString::fromLatin1(text), parent);
	box->setChecked(on);
	return box;
}

}  // namespace

int PrefWindow::SpeedIndex(int32_t dataRate)
{
	for (int i = 0; i < int(std::size(kSpeeds)); i++) {
		if (kSpeeds[i].rate == dataRate)
			return i;
	}
	return kSpeed9600;
}

int32_t PrefWindow::SpeedForLabel(const QString& label)
{
	for (const Speed& speed : kSpeeds) {
		if (label == QLatin1String(speed.label))
			return speed.rate;
	}
	return kBps9600;
}

QString PrefWindow::PortText(const std::string& name, const std::string& description)
{
	// A USB adapter names itself: its words are shown, none obeyed.
	QString text = QString::fromStdString(Shown::Escaped(name, Shown::Form::Line));
	if (!description.empty())
		text += QStringLiteral(" \u2014 ") + QString::fromStdString(Shown::Escaped(description, Shown::Form::Line));
	return text;
}

QString PrefWindow::MissingPortText(const std::string& name)
{
	return QString::fromStdString(::MissingPortText(name));
}

int PrefWindow::ButtonWidth(const QFont& font)
{
	return int(QFontMetricsF(font).horizontalAdvance(QStringLiteral("Cancel")) + 25);
}

PrefWindow::PrefWindow(Settings& settings, Looper& application, QWidget* parent)
	:
	QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
	fSettings(settings),
	fApplication(application),
	fShown(settings.Snapshot())
{
	setAttribute(Qt::WA_DeleteOnClose);
	// The menu's name for it.
	setWindowTitle(QStringLiteral("Options"));

	auto* layout = new QVBoxLayout(this);
	layout->setContentsMargins(kBorderSpacing, kBorderSpacing, kBorderSpacing, kBorderSpacing);
	layout->addWidget(PortBox());
	layout->addWidget(ProtocolBox());
	layout->addWidget(OptionBox());
	layout->addSpacing(kButtonGap);
	layout->addLayout(ButtonsRow());
	layout->addSpacing(kBottomGap);
	layout->setSizeConstraint(QLayout::SetFixedSize);

	FillPorts();
	fSpeedPopup->setCurrentIndex(SpeedIndex(fShown.fDataRate));
	fProtocolPopup->setCurrentIndex(std::max(0, fProtocolPopup->findData(int(fShown.fProtocol))));
	fParityPopup->setCurrentIndex(int(fShown.fParity));
}

// The device and its speed.
QGroupBox* PrefWindow::PortBox()
{
	auto* portBox = new QGroupBox(QStringLiteral("Serial port options"), this);
	auto* portRow = new QHBoxLayout(portBox);
	portRow->setContentsMargins(kBoxSpacing, kBoxSpacing, kBoxSpacing, kBoxSpacing);
	fPortPopup = new QComboBox(portBox);
	fPortPopup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
	fSpeedPopup = new QComboBox(portBox);
	for (const Speed& speed : kSpeeds)
		fSpeedPopup->addItem(QString::fromLatin1(speed.label));
	auto* portLabel = new QLabel(QStringLiteral("Serial port: "), portBox);
	portLabel->setBuddy(fPortPopup);
	auto* speedLabel = new QLabel(QStringLiteral("Speed: "), portBox);
	speedLabel->setBuddy(fSpeedPopup);
	portRow->addWidget(portLabel);
	portRow->addWidget(fPortPopup);
	portRow->addStretch(1);
	portRow->addWidget(speedLabel);
	portRow->addWidget(fSpeedPopup);
	return portBox;
}

// Which server to talk to, and the Kermit line's parity.
QGroupBox* PrefWindow::ProtocolBox()
{
	auto* protocolBox = new QGroupBox(QStringLiteral("Calculator's server"), this);
	auto* protocolRow = new QHBoxLayout(protocolBox);
	protocolRow->setContentsMargins(kBoxSpacing, kBoxSpacing, kBoxSpacing, kBoxSpacing);
	fProtocolPopup = new QComboBox(protocolBox);
	// Auto, then the servers in the table's order, each with its id.
	fProtocolPopup->addItem(ServerLabel(ServerProtocol::Auto), int(ServerProtocol::Auto));
	for (const Servers::Server& server : Servers::All())
		fProtocolPopup->addItem(ServerLabel(server.id), int(server.id));
	auto* protocolLabel = new QLabel(QStringLiteral("Protocol: "), protocolBox);
	protocolLabel->setBuddy(fProtocolPopup);
	protocolRow->addWidget(protocolLabel);
	protocolRow->addWidget(fProtocolPopup);
	protocolRow->addStretch(1);
	fParityPopup = new QComboBox(protocolBox);
	// In LineParity's order; the calculator's IOPAR names the same.
	for (const char* parity : {"None", "Even", "Odd", "Mark", "Space"})
		fParityPopup->addItem(QString::fromUtf8(parity));
	fParityPopup->setToolTip(QStringLiteral("The Kermit server's parity, as the calculator's IOPAR sets it"));
	auto* parityLabel = new QLabel(QStringLiteral("Kermit parity: "), protocolBox);
	parityLabel->setBuddy(fParityPopup);
	protocolRow->addWidget(parityLabel);
	protocolRow->addWidget(fParityPopup);
	return protocolBox;
}

QGroupBox* PrefWindow::OptionBox()
{
	auto* optionBox = new QGroupBox(QStringLiteral("Program options"), this);
	auto* options = new QVBoxLayout(optionBox);
	options->setContentsMargins(kBoxSpacing, kBoxSpacing, kBoxSpacing, kBoxSpacing);
	fAskDelBox = MakeBox("Ask before deleting files", fShown.fAskDel, optionBox);
	fReadStartBox = MakeBox("Read remote directory on startup", fShown.fReadStart, optionBox);
	fReadXferBox = MakeBox("Read remote directory after deletes or transfers", fShown.fReadXfer, optionBox);
	fSaveExitBox = MakeBox("Save settings on exit", fShown.fSaveExit, optionBox);
	for (QCheckBox* box : {fAskDelBox, fReadStartBox, fReadXferBox, fSaveExitBox})
		options->addWidget(box);
	options->addLayout(CompileRow(optionBox));
	options->addWidget(AskReplaceRow(optionBox));
	options->addLayout(ColoursRow(optionBox));
	return optionBox;
}

QHBoxLayout* PrefWindow::CompileRow(QWidget* parent)
{
	fCompilePopup = new QComboBox(parent);
	for (const char* choice : kCompileChoices)
		fCompilePopup->addItem(QString::fromLatin1(choice));
	fCompilePopup->setCurrentIndex(!fShown.fCompileText ? 0 : *fShown.fCompileText ? 1 : 2);
	auto* compileLabel = new QLabel(QStringLiteral("Compile text files (%%HP:): "), parent);
	compileLabel->setBuddy(fCompilePopup);
	auto* compileRow = new QHBoxLayout;
	compileRow->addWidget(compileLabel);
	compileRow->addWidget(fCompilePopup);
	compileRow->addStretch(1);
	return compileRow;
}

// Use, Save and Cancel, alike in width.
QHBoxLayout* PrefWindow::ButtonsRow()
{
	int buttonWidth = ButtonWidth(font());
	fUse = new QPushButton(QStringLiteral("Use"), this);
	fSave = new QPushButton(QStringLiteral("Save"), this);
	fCancel = new QPushButton(QStringLiteral("Cancel"), this);
	auto* buttons = new QHBoxLayout;
	for (QPushButton* button : {fUse, fSave, fCancel}) {
		button->setFixedWidth(buttonWidth);
		button->setAutoDefault(false);
		buttons->addWidget(button);
	}
	connect(fUse, &QPushButton::clicked, this, [this] { Confirm(false); });
	connect(fSave, &QPushButton::clicked, this, [this] { Confirm(true); });
	connect(fCancel, &QPushButton::clicked, this, &QWidget::close);
	return buttons;
}

void PrefWindow::keyPressEvent(QKeyEvent* event)
{
	// Escape is Cancel, as in a dialog.
	if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
		fCancel->click();
		return;
	}
	QWidget::keyPressEvent(event);
}

void PrefWindow::FillPorts()
{
	int marked = -1;
	for (const SerialDevice& device : SerialPort::ListDevices()) {
		if (device.name == fShown.fDevName && marked < 0)
			marked = fPortPopup->count();
		fPortPopup->addItem(PortText(device.name, device.description), QByteArray::fromStdString(device.name));
	}
	// A device that is not plugged in stays the choice until the user makes
	// another, so Use alone never changes it.
	if (marked < 0) {
		marked = fPortPopup->count();
		fPortPopup->addItem(MissingPortText(fShown.fDevName), QByteArray::fromStdString(fShown.fDevName));
	}
	fPortPopup->setCurrentIndex(marked);
}

void PrefWindow::UpdatePrefs(Settings& into) const
{
	// The device's own name, byte for byte, whatever the pop-up shows.
	into.fDevName = fPortPopup->currentData().toByteArray().toStdString();
	into.fDataRate = SpeedForLabel(fSpeedPopup->currentText());
	int protocol = fProtocolPopup->currentData().toInt();
	into.fProtocol = IsServerProtocol(protocol) ? ServerProtocol(protocol) : ServerProtocol::Auto;
	into.fParity = LineParity(std::clamp(fParityPopup->currentIndex(), 0, int(LineParity::Space)));
	into.fAskDel = fAskDelBox->isChecked();
	into.fReadStart = fReadStartBox->isChecked();
	into.fReadXfer = fReadXferBox->isChecked();
	into.fSaveExit = fSaveExitBox->isChecked();
	switch (fCompilePopup->currentIndex()) {
		case 1: into.fCompileText = true; break;
		case 2: into.fCompileText = false; break;
		default: into.fCompileText = std::nullopt; break;
	}
	into.fAskReplace = fAskReplaceBox->isChecked();
	into.fPalette = Settings::Palette(std::clamp(fColoursPopup->currentIndex(), 0, int(Settings::Palette::Dark)));
}

QCheckBox* PrefWindow::AskReplaceRow(QWidget* parent)
{
	fAskReplaceBox = MakeBox("Ask before a send replaces a variable", fShown.fAskReplace, parent);
	fAskReplaceBox->setObjectName(QStringLiteral("AskReplace"));
	return fAskReplaceBox;
}

QHBoxLayout* PrefWindow::ColoursRow(QWidget* parent)
{
	fColoursPopup = new QComboBox(parent);
	fColoursPopup->setObjectName(QStringLiteral("Colours"));
	// In Settings::Palette's order.
	for (const char* choice : {"The desktop's", "Light", "Dark"})
		fColoursPopup->addItem(QString::fromUtf8(choice));
	fColoursPopup->setCurrentIndex(int(fShown.fPalette));
	auto* label = new QLabel(QStringLiteral("Colours: "), parent);
	label->setBuddy(fColoursPopup);
	auto* row = new QHBoxLayout;
	row->addWidget(label);
	row->addWidget(fColoursPopup);
	row->addStretch(1);
	return row;
}

void PrefWindow::Confirm(bool save)
{
	Settings result = fShown;
	UpdatePrefs(result);
	ApplyColours(result.fPalette);
	fSettings.Apply(result);
	// A failed save is not reported; the new values apply all the same.
	if (save)
		fSettings.Save();
	fApplication.PostMessage(Message(AppMessage::kPrefsChanged));
	close();
}
