#include "platform/Mailbox.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

struct Mailbox {
	std::optional<MailboxMessage> message;
};

std::mutex gLock;
std::unordered_map<ThreadId, std::shared_ptr<Mailbox>> gMailboxes;
std::atomic<ThreadId> gNextId{1};

// Registers the thread on first use and unregisters it when the thread ends.
struct ThreadEntry {
	ThreadId id;
	ThreadEntry() : id(gNextId++)
	{
		std::lock_guard lock(gLock);
		gMailboxes.emplace(id, std::make_shared<Mailbox>());
	}
	~ThreadEntry()
	{
		std::lock_guard lock(gLock);
		gMailboxes.erase(id);
	}
};

ThreadEntry& CurrentEntry()
{
	thread_local ThreadEntry entry;
	return entry;
}

}  // namespace

ThreadId FindThread()
{
	return CurrentEntry().id;
}

SendResult SendData(ThreadId target, int32_t code, const void* data, size_t size)
{
	ThreadId sender = FindThread();
	std::lock_guard lock(gLock);
	auto it = gMailboxes.find(target);
	if (it == gMailboxes.end())
		return SendResult::NoSuchThread;
	if (it->second->message)
		return SendResult::Dropped;
	MailboxMessage message;
	message.code = code;
	message.sender = sender;
	if (data != nullptr && size > 0) {
		const auto* bytes = static_cast<const uint8_t*>(data);
		message.data.assign(bytes, bytes + size);
	}
	it->second->message = std::move(message);
	return SendResult::Sent;
}

bool HasData(ThreadId thread)
{
	std::lock_guard lock(gLock);
	auto it = gMailboxes.find(thread);
	return it != gMailboxes.end() && it->second->message.has_value();
}

std::optional<MailboxMessage> ReceiveData()
{
	ThreadId self = FindThread();
	std::lock_guard lock(gLock);
	auto it = gMailboxes.find(self);
	if (it == gMailboxes.end())
		return std::nullopt;
	std::optional<MailboxMessage> message = std::move(it->second->message);
	it->second->message.reset();
	return message;
}
