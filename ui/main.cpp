// SPDX-License-Identifier: GPL-3.0-or-later
// quillon: the desktop program. Qt's event loop runs on this thread and owns
// every window; the application runs its jobs on a thread of its own.
#include "desktop/HPApp.h"
#include "platform/LineTrace.h"
#include "sim/VirtualCalculator.h"
#include "ui/QtFrontEnd.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kHelp[] = R"(Usage: quillon [OPTION]...
Quillon's windows: links the computer to an HP 48, 49 or 50 calculator over
a serial line (its XModem server XSERV, on the 49 series, or its Kermit
server), to browse its directory, send and receive variables, back it up
and upgrade its ROM. The port, the speed, the protocol and the other
preferences are set in File > Options and kept in
$XDG_CONFIG_HOME/Quillon_prefs (else ~/.config/Quillon_prefs); the port
"simulator" is a virtual HP 49G, "simulator-kermit" a virtual HP 48.

  --help      this text
  --version   the version of quillon
Qt's own options (-platform, -style, ...) are taken too.

With QUILLON_TRACE=FILE in the environment every byte on the serial line is
appended to FILE. The same jobs from a terminal: quillon-cli.
)";

}  // namespace

int main(int argc, char** argv)
{
	// Answered before Qt starts, so that they work without a display.
	for (int i = 1; i < argc; i++) {
		if (std::strcmp(argv[i], "--help") == 0) {
			std::fputs(kHelp, stdout);
			return 0;
		}
		if (std::strcmp(argv[i], "--version") == 0) {
			std::puts("quillon " QUILLON_VERSION);
			return 0;
		}
	}

	QApplication qt(argc, argv);
	// A trace of the serial line, for a cable that misbehaves.
	if (std::string failure; !LineTrace::StartFromEnvironment(failure))
		std::fprintf(stderr, "quillon: can't write the line trace to %s: %s\n",
			std::getenv(LineTrace::kVariable), failure.c_str());
	QApplication::setApplicationName(QStringLiteral("Quillon"));
	QApplication::setDesktopFileName(QStringLiteral("quillon"));
	QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quillon")));
	// Only a confirmed quit ends the program, never a closed window.
	QApplication::setQuitOnLastWindowClosed(false);

	// The virtual calculator is one of the ports, for trying the program
	// without a cable: in server mode, and in terminal mode for the ROM
	// upgrade.
	sim::RegisterSimulatorDevice();
	sim::RegisterKermitSimulatorDevice();
	sim::RegisterTerminalSimulatorDevice();

	int result = 0;
	{
		QtFrontEnd frontEnd;
		HPApp application(frontEnd);
		frontEnd.SetApplication(&application);
		application.Start();
		result = QApplication::exec();

		// The loop ended: release whatever the application thread waits
		// for, and stop a transfer still running, so it ends its job soon.
		frontEnd.Shutdown();
		frontEnd.AbortTransfers();
	}
	sim::UnregisterTerminalSimulatorDevice();
	sim::UnregisterSimulatorDevice();
	return result;
}
