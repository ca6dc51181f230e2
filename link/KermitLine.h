// SPDX-License-Identifier: GPL-3.0-or-later
// The link to a calculator's Kermit server (the HP 48 series, and the HP 49G
// to 50g in Kermit mode): its directory, a command line run with the stack
// as text, a file put under a name, a variable got, and the end of server
// mode. Every operation runs on the calling thread, blocks it until the
// exchange is over and returns a LinkResult; nothing here shows anything.
// Any device the serial layer opens will do: the link borrows the port.
#pragma once

#include "link/KermitExchange.h"
#include "link/KermitListing.h"
#include "link/LinkLine.h"
#include "link/LinkResult.h"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

class LinkObserver;
class PositionIO;
class SerialPort;

// What a Kermit server gives beyond a plain transfer.
struct KermitCapabilities {
	bool freeMemory = true;  // the directory's first line says it
	bool path = true;
	bool checksums = true;   // one per entry
	bool answers = true;     // a command line's answer comes back as text
};

class KermitLine {
public:
	using Result = LinkResult;

	// The observer and the token may be null and empty: nobody told, never
	// stopped.
	KermitLine(SerialPort* port, LinkObserver* observer, std::stop_token stop = {});
	KermitLine(const KermitLine&) = delete;
	KermitLine& operator=(const KermitLine&) = delete;

	// Who is told of the progress of the next operations (a BlockMoved per
	// data packet acknowledged), and the token that stops them: the other
	// side gets an error packet and the operation ends with CANCELLED.
	void Observe(LinkObserver* observer, std::stop_token stop = {});
	static KermitCapabilities Capabilities() { return {}; }

	// The parameters of our Send-Init; the check is the one we ask for (the
	// peer must ask for the same, else check 1 is used).
	void SetParams(const Kermit::Params& params) { fExchange.SetOwn(params); }
	const Kermit::Params& Params() const { return fExchange.Own(); }
	const Kermit::Agreement& Agreed() const { return fExchange.Agreed(); }
	// The line's parity (the port stays at 8 data bits; see Kermit::Parity).
	void SetParity(Kermit::Parity parity) { fExchange.SetParity(parity); }

	// The current directory (G D): BAD_REPLY, `directory` empty, when its
	// text does not parse (LastListingFault says where).
	Result List(KermitDirectory& directory);
	// The server's answer to G D as it came.
	Result DirectoryText(std::string& text);
	// Runs a command line (C TEXT); `answer` is the server's text (the
	// stack, for a calculator). COMMAND_FAILED when the calculator says
	// "Error: ...", its words in `answer`.
	Result Execute(std::string_view command, std::string& answer);
	// Puts `file` under `name` (S, F, D..., Z, B).
	Result Put(PositionIO& file, std::string_view name);
	// Gets the variable `name` (R NAME) into `into`.
	Result Get(std::string_view name, PositionIO& into);
	// Leaves server mode (G F).
	Result Finish();

	// After PEER_ERROR: the other side's words.
	const std::string& PeerMessage() const { return fExchange.PeerMessage(); }
	// What the last operation saw of the line: bytes of the wrong parity,
	// its own refusals as receiver.
	const KermitExchange::Clues& Seen() const { return fExchange.Seen(); }
	Kermit::Parity LineParity() const { return fExchange.LineParity(); }
	// After BAD_REPLY from List.
	const std::optional<ListingFault>& LastListingFault() const { return fListingFault; }
	// After BAD_REPLY from a text answer (List, Execute): it ran past
	// kMostAnswerBytes, and the exchange was ended there.
	bool AnswerTooLong() const { return fAnswerTooLong; }
	// The longest text answer taken: far more than a calculator's listing
	// or stack, far less than would strain the computer's memory.
	static constexpr size_t kMostAnswerBytes = 4 * 1024 * 1024;

private:
	// A G or C command whose answer is text, short (in the ACK) or long (a
	// transfer of its own).
	Result AskText(Kermit::Type type, std::string_view text, std::string& answer);

	LinkLine fLine;
	KermitExchange fExchange;
	std::optional<ListingFault> fListingFault;
	bool fAnswerTooLong = false;
};
