// Every thread has a mailbox that holds one message: a 32-bit code, optional
// data and the sender's thread id. The transfer loops poll theirs for the
// abort notice. Sending never waits: a message sent while one still waits is
// dropped and the send says so, so a window thread that sends while holding
// its lock can never be stuck behind a mailbox nobody empties.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

using ThreadId = int32_t;

// The calling thread's id; its mailbox exists from the first call on and goes
// with the thread.
ThreadId FindThread();

enum class SendResult { Sent, Dropped, NoSuchThread };

SendResult SendData(ThreadId target, int32_t code, const void* data = nullptr,
	size_t size = 0);

// Whether a message waits in the mailbox of `thread`.
bool HasData(ThreadId thread);

struct MailboxMessage {
	int32_t code = 0;
	ThreadId sender = -1;
	std::vector<uint8_t> data;
};

// Takes the calling thread's waiting message, if there is one. Never waits.
std::optional<MailboxMessage> ReceiveData();
