// SPDX-License-Identifier: GPL-3.0-or-later
// The link to an HP 49G: command frames of its XModem server, the server
// queries, block transfers and the flash ROM upload. Every operation runs on
// the calling thread, blocks it until the exchange is over and returns a
// Result; nothing here shows anything. The link is one line shared by the
// parts that do the work (ServerQueries, BlockTransfer, RomUpload); this
// class holds them and hands each call to its part.
#pragma once

#include "link/BlockTransfer.h"
#include "link/DirEntry.h"
#include "link/Frames.h"
#include "link/LinkLine.h"
#include "link/LinkResult.h"
#include "link/Protocol.h"
#include "link/RomUpload.h"
#include "link/ServerQueries.h"

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

class LinkObserver;
class PartFile;
class PositionIO;
class SerialPort;

class XModemLine {
public:
	// XModem control bytes.
	static constexpr uint8_t SOH = Protocol::SOH;
	static constexpr uint8_t STX = Protocol::STX;
	static constexpr uint8_t EOT = Protocol::EOT;
	static constexpr uint8_t ACK = Protocol::ACK;
	static constexpr uint8_t NAK = Protocol::NAK;
	static constexpr uint8_t CAN = Protocol::CAN;
	static constexpr uint8_t CRC_REQUEST = Protocol::CRC_REQUEST;
	static constexpr uint8_t HP_1K_REQUEST = Protocol::HP_1K_REQUEST;
	static constexpr size_t CANCEL_COUNT = Protocol::CANCEL_COUNT;

	// Command letters of the calculator's server.
	static constexpr char PUT = Protocol::PUT;
	static constexpr char GET = Protocol::GET;
	static constexpr char LIST = Protocol::LIST;
	static constexpr char MEMORY = Protocol::MEMORY;
	static constexpr char EXECUTE = Protocol::EXECUTE;

	static constexpr size_t MAX_NAME_LENGTH = Frames::MAX_NAME_LENGTH;

	using Result = LinkResult;
	using enum LinkResult;

	// The observer and the token may be null and empty: nobody told, never
	// stopped.
	XModemLine(SerialPort* port, LinkObserver* observer, std::stop_token stop = {});
	XModemLine(const XModemLine&) = delete;
	XModemLine& operator=(const XModemLine&) = delete;

	// Who is told of the progress of the next operations, and the token
	// that stops them: between two blocks, and while a ROM upload waits for
	// the calculator, a stop sends the calculator its CANs and the
	// operation ends with CANCELLED.
	void Observe(LinkObserver* observer, std::stop_token stop = {});

	// Command frames; PORT_FAILED when the port did not take the frame.
	Result SendCommand(char letter, const void* payload, unsigned long length);
	// The letter with a name packet of `text`; NAME_TOO_LONG, with nothing
	// sent, when the text does not fit.
	Result SendNamedCommand(char letter, std::string_view text);

	// Server queries.
	// The entries of the current directory, in the calculator's order.
	Result List(std::vector<DirEntry>& listing);
	// NO_ANSWER, the figure untouched, also for a reply without digits.
	Result GetFreeMem(int* freeMemory);
	Result ExecuteCommand(std::string command);

	// Block transfers.
	Result XSend(PositionIO& stream);
	Result XRecv(PositionIO& stream);
	Result Put(PositionIO& file, std::string name);
	Result Get(PositionIO& stream, std::string name);

	// Flash ROM.
	// Reads the whole flash ROM file into `parts` (empty on entry), in file
	// order, and `total`, the sum of their sizes; BAD_FLASH_FILE with both
	// empty on any fault of the file.
	Result UnpackFlash(PositionIO& file, std::vector<std::unique_ptr<PartFile>>* parts, long* total);
	Result UpgradeROM(PositionIO& file);
	// Whether the last UpgradeROM saw the calculator ask for a part: it has
	// erased its flash by then, so a failure from there on leaves it without
	// a ROM. False after an upgrade that ended before the first request.
	bool RomRequested() const { return fRom.RomRequested(); }
	// Whether the last transfer that ended CANCELLED was cancelled by the
	// calculator's CAN (true) or by the user's stop (false).
	bool CancelledByCalculator() const { return fTransfer.CancelledByCalculator(); }
	// Whether the last Get gave up on what the calculator sent, which
	// kept coming damaged.
	bool RefusedHere() const { return fTransfer.RefusedHere(); }

private:
	// In this order: each part holds the ones above it.
	LinkLine fLine;
	ServerQueries fQueries;
	BlockTransfer fTransfer;
	RomUpload fRom;
};
