// SPDX-License-Identifier: GPL-3.0-or-later
// What the jobs ask of a calculator's server, whichever protocol carries it:
// the current directory, a command line, a file put under a name, a
// variable got into a stream. Every call runs on the calling thread, blocks
// it until the exchange is over and returns a LinkFailure (its code, the
// calculator's words, whether the calculator stopped it); the observer hears
// of each block as it moves and the stop token ends a transfer between two
// blocks. What a protocol cannot do is said in its Capabilities, so a job
// asks nothing the link has no way to answer.
#pragma once

#include "link/DirEntry.h"
#include "link/LinkFailure.h"
#include "link/Timing.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class LinkObserver;
class PositionIO;

class CalculatorLink {
public:
	struct Capabilities {
		// List fills Listing::freeMemory; otherwise FreeMemory asks for it.
		bool freeMemoryInListing = false;
		// List fills DirEntry::checksum.
		bool checksums = false;
		// Whether the listing's checksums are read the way the calculator
		// means them; false while no received object has shown it (see
		// SettleChecksum), and a comparison must then take either byte order.
		bool checksumOrderKnown = true;
		// Run gives the stack the command left as its answer.
		bool stackAfterCommand = false;
		// List fills Listing::path.
		bool pathInListing = false;
		// The line checks the parity set here, so a calculator that uses
		// another may be why nothing came back.
		bool lineParity = false;
		// The same line can upload a flash ROM (outside this interface).
		bool romUpload = false;
		// The longest command line Run takes, in the calculator's bytes.
		size_t longestCommand = 0;
		// The most bytes of an answer (a listing, a command's stack) the link
		// takes before it ends the exchange as too long (a BAD_REPLY whose
		// fault is ListingFault::TooLong); 0 where it sets no bound of its own.
		size_t longestAnswer = 0;
		// The rests the jobs make between its commands.
		Timing::ServerPauses pauses;
	};

	struct Listing {
		// In the calculator's order.
		std::vector<DirEntry> entries;
		// Where the protocol tells them: bytes free, and the current
		// directory as the calculator names it ("{ HOME GAMES }").
		std::optional<int64_t> freeMemory;
		std::optional<std::string> path;
	};

	virtual ~CalculatorLink() = default;

	virtual Capabilities Can() const = 0;

	// The current directory.
	virtual LinkFailure List(Listing& listing) = 0;
	// The free memory, in bytes; NO_ANSWER, the figure untouched, when the
	// calculator did not say.
	virtual LinkFailure FreeMemory(int64_t& bytes) = 0;
	// A command line (the calculator's bytes) run in the current directory;
	// `stack`, when given and the protocol tells it, receives what the
	// stack holds afterwards. NAME_TOO_LONG, nothing sent, past
	// Capabilities::longestCommand.
	virtual LinkFailure Run(const std::string& line, std::optional<std::string>* stack = nullptr) = 0;
	// The stream's bytes stored as the variable `name` (the calculator's
	// bytes) of the current directory.
	virtual LinkFailure Put(PositionIO& file, const std::string& name) = 0;
	// The variable `name` of the current directory written into `into`.
	virtual LinkFailure Get(const std::string& name, PositionIO& into) = 0;

	// Who hears of the next operations' progress, and what stops them. The
	// observer may be null, the token empty. Set once for a job's transfers
	// (its progress window), not with each call: every call of a job shares
	// them.
	virtual void Observe(LinkObserver* observer, std::stop_token stop = {}) = 0;
	// How a listing's checksums stand against an object that arrived.
	enum class ChecksumReading {
		Compare,  // read surely: compare them as they are
		Agrees,   // the last listing's bytes for the name, read one way, give it: read so from now on
		GivenUp,  // they give it neither way: the listing gives no checksums from now on (said once)
		Unsure,   // nothing settled: compare nothing
	};
	// The variable `name` of the last listing arrived as an object whose
	// own checksum is `arrived`. `sameObject`: it is known to be the very
	// object listed (a receive, a put just read back), so a reading that
	// gives it neither way is wrong; otherwise only a match settles.
	virtual ChecksumReading SettleChecksum(const std::string& name, uint16_t arrived, bool sameObject)
	{
		(void)name;
		(void)arrived;
		(void)sameObject;
		return ChecksumReading::Compare;
	}
};
