#include "exchange.h"

#include <mutex>

#include "Tarn_DLL.h"
#include "frame.h"
#include "logged_port.h"
#include "port_table.h"
#include "sync/library_lock.h"
#include "time/clock.h"

namespace tarn {
namespace {

// How a command ended: its cause and its public result code.
struct Outcome {
  LinkStatus status;
  int code;
};

// Sends the request frame on a purged line; the write result is not examined, a frame that did
// not go out shows up as a missing acknowledgement.
void send_frame(platform::SerialPort& port, const Command& command) {
  const auto frame = build_frame(command.cm, command.pm, command.data);
  port.purge();
  port.write(frame.data(), frame.size());
}

int default_refusal(const Reply& reply) {
  // A refusal without an error byte must not read as success.
  return reply.error_byte() ? reply.error_byte() : TARN_E_FAMILY;
}

bool ends_with_etx(const Reply& reply) {
  return reply.at(reply.text_length() + 3) == kEtx;
}

Outcome judge(const Command& command, const Reply& reply, const Unpack& unpack) {
  if (reply.cm_echo() != command.cm) return {LinkStatus::WrongEcho, TARN_E_REPLY};
  if (reply.status() != 'P') {
    const int code = (command.refusal ? command.refusal : default_refusal)(reply);
    return {code == TARN_E_FAMILY ? LinkStatus::RefusedWithoutCode : LinkStatus::ReaderRefused,
            code};
  }
  const int code = unpack ? unpack(reply) : TARN_OK;
  if (code == TARN_OK) return {LinkStatus::Ok, TARN_OK};
  return {ends_with_etx(reply) ? LinkStatus::ReplyDataRefused : LinkStatus::MissingEtx, code};
}

// Times a command on a port whose log wants it, and logs its outcome.
class CommandLog {
 public:
  CommandLog(platform::SerialPort* port, const Command& command)
      : log_(link_log_of(port)), command_(command), start_(log_ ? platform::tick_ms() : 0) {}

  int operator()(Outcome outcome) const {
    if (log_)
      log_->command(command_.cm, command_.pm, outcome.status, outcome.code,
                    platform::tick_ms() - start_);
    return outcome.code;
  }

 private:
  const LinkLog* log_;
  const Command& command_;
  std::uint64_t start_;
};

Receiver receiver_of(const Command& command) {
  return command.wait == HeaderWait::Short ? Receiver::ShortReply : Receiver::Reply;
}

// The framed conversation under the library lock, then the reply judged outside it.
int run(void* handle, const Command& command, Receiver receiver, unsigned entry_wait_ms,
        const Unpack& unpack) {
  if (!handle) return TARN_E_NOPORT;
  const PortRef port = find_port(handle);
  if (!port) return result_code(LinkStatus::UnknownHandle, receiver);
  const CommandLog log(port.get(), command);
  Reply reply(command.reply_size);
  LinkStatus status = LinkStatus::Ok;
  {
    std::lock_guard lock(platform::library_lock());
    send_frame(*port, command);
    status = receiver == Receiver::CardEntry ? receive_card_entry(*port, reply, entry_wait_ms)
                                             : receive_reply(*port, reply, command.wait);
  }
  if (status != LinkStatus::Ok) return log({status, result_code(status, receiver)});
  return log(judge(command, reply, unpack));
}

}  // namespace

int run_command(void* handle, const Command& command, const Unpack& unpack) {
  return run(handle, command, receiver_of(command), 0, unpack);
}

int run_card_entry(void* handle, std::uint8_t pm, unsigned wait_ms) {
  return run(handle, {'2', pm}, Receiver::CardEntry, wait_ms, {});
}

}  // namespace tarn
