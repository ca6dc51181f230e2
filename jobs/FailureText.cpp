// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/FailureText.h"

#include "jobs/JobState.h"

#include <cstring>

namespace FailureText {

// Turns a link's failure into one clause that a job can put into its own sentence. Cause looks at
// the parity and damage marks before the result code, because they say more about what went wrong
// than the code does. LineGone sorts out the failures of the line itself from those of a single
// transfer.
std::string ParityName(LineParity parity)
{
	switch (parity) {
		case LineParity::None: break;
		case LineParity::Even: return "even";
		case LineParity::Odd: return "odd";
		case LineParity::Mark: return "mark";
		case LineParity::Space: return "space";
	}
	return "none";
}

std::string Cause(const LinkFailure& failure, int ioError)
{
	// Whatever the code, bytes of the wrong parity say why nothing went.
	if (failure.parityFailed && !failure.Ok() && !failure.StoppedHere())
		return "what the calculator sent does not have the " + ParityName(*failure.parityFailed)
			+ " parity set here; set the same parity on both sides";
	// Tested before the code, so damaged bytes are named as the reason whichever code the link
	// ended with.
	if (failure.damagedHere)
		return "what the calculator sent kept arriving damaged";
	switch (failure.code) {
		case LinkResult::OK: break;
		case LinkResult::NO_ANSWER: return "the calculator did not answer";
		// `ioError` is an errno value, which strerror puts into words; 0 means none was kept, and
		// the general clause stands in.
		case LinkResult::STREAM_ERROR:
			return ioError != 0 ? std::string(std::strerror(ioError)) : "the file could not be read or written";
		case LinkResult::RETRIES_EXHAUSTED: return "the calculator kept refusing it";
		case LinkResult::CANCELLED:
			return failure.byCalculator ? "the calculator cancelled the transfer" : "the transfer was aborted";
		case LinkResult::NOT_ACKNOWLEDGED: return "the calculator did not take the command";
		case LinkResult::BAD_FLASH_FILE: return "the file is no flash ROM file";
		case LinkResult::UNKNOWN_PART: return "the calculator asked for a part the file does not hold";
		case LinkResult::LINE_CLOSED: return "the calculator's line was closed";
		case LinkResult::PORT_FAILED: return "the serial port did not take what was written to it";
		case LinkResult::NAME_TOO_LONG: return "the name is longer than the calculator takes";
		case LinkResult::PEER_ERROR:
		// The words arrive in the calculator's own character set and line ends, so CalculatorText
		// converts them before they are quoted.
		case LinkResult::COMMAND_FAILED:
			return failure.words.empty() ? "the calculator refused it"
										 : "the calculator said \"" + JobState::CalculatorText(failure.words) + "\"";
		case LinkResult::BAD_REPLY: return "the calculator's answer made no sense";
		case LinkResult::RECEIVER_STOPPED: return "the calculator stopped receiving it";
		case LinkResult::SEVERAL_FILES:
			return "the calculator sent more than one file for this name, and a receive takes one; the second was "
				   "refused";
	}
	// OK and a code without a case above end here, shown by the enum's number.
	return "error " + std::to_string(int(failure.code));
}

bool LineGone(const LinkFailure& failure)
{
	return failure.code == LinkResult::LINE_CLOSED || failure.code == LinkResult::PORT_FAILED;
}

}  // namespace FailureText
