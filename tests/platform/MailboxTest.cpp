#include "platform/Mailbox.h"
#include "platform/Message.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Mailbox, HoldsOneMessageAndNeverMakesTheSenderWait)
{
	ThreadId self = FindThread();
	EXPECT_FALSE(HasData(self));
	EXPECT_FALSE(ReceiveData().has_value());

	ThreadId sender = -1;
	SendResult first, second;
	std::thread other([&] {
		sender = FindThread();
		first = SendData(self, int32_t(FourCC("MABA")));
		second = SendData(self, int32_t(FourCC("XXXX")), "ab", 2);
	});
	other.join();
	EXPECT_EQ(first, SendResult::Sent);
	EXPECT_EQ(second, SendResult::Dropped) << "a second notice is dropped, not queued";
	EXPECT_TRUE(HasData(self));

	std::optional<MailboxMessage> message = ReceiveData();
	ASSERT_TRUE(message.has_value());
	EXPECT_EQ(message->code, int32_t(FourCC("MABA")));
	EXPECT_EQ(message->sender, sender);
	EXPECT_TRUE(message->data.empty());
	EXPECT_FALSE(HasData(self));

	EXPECT_EQ(SendData(self, 1, "xyz", 3), SendResult::Sent);
	EXPECT_EQ(ReceiveData()->data, (std::vector<uint8_t>{'x', 'y', 'z'}));
}

TEST(Mailbox, ThreadsHaveTheirOwnAndAGoneThreadHasNone)
{
	ThreadId gone = -1;
	std::thread([&] { gone = FindThread(); }).join();
	EXPECT_NE(gone, FindThread());
	EXPECT_EQ(SendData(gone, 1), SendResult::NoSuchThread);
	EXPECT_FALSE(HasData(gone));
}
