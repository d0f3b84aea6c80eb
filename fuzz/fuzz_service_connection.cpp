// Whole client connections of the service, as a script of what clients do: open connections,
// send commands (waiting ones, quick ones, cancels, duplicate and invalid requestIds, long names,
// arbitrary text), read or withhold their reads, and close mid-command, abruptly or cleanly. The
// service runs on its own thread, as in kiosk-service, with a device whose commands run on every
// lane and one that waits until it is stopped.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include "byte_reader.h"
#include "device.h"
#include "server.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using namespace std::chrono_literals;

class TestDevice : public kiosk::Device {
 public:
  TestDevice() {
    add("Test.Quick", kiosk::Lane::Loop,
        [](kiosk::Job& job) { return kiosk::Completion::succeeded(job.command().payload); });
    add("Common.Status", kiosk::Lane::Control, [](kiosk::Job&) { return kiosk::Completion{}; });
    // Waits as a card entry does, until stopped (or a short while has passed).
    add("Test.Wait", kiosk::Lane::Commands, [](kiosk::Job& job) {
      for (int slice = 0; slice < 20 && !job.stop_requested(); ++slice) {
        job.event("Test.WaitingEvent", kiosk::json::object());
        std::this_thread::sleep_for(1ms);
      }
      return job.stop_requested() ? job.stopped() : kiosk::Completion{};
    });
  }
  ~TestDevice() override { stop_workers(); }
};

// The service, started once for all inputs.
struct Service {
  asio::io_context loop{1};
  asio::executor_work_guard<asio::io_context::executor_type> work{loop.get_executor()};
  TestDevice device;
  kiosk::Server server{loop, config(), {{"test", &device}}};
  std::thread thread{[this] { loop.run(); }};

  static kiosk::Config config() {
    kiosk::Config c;
    c.listen_port = 0;
    c.max_connections = 4;
    return c;
  }
};

Service& service() {
  static auto* s = new Service;  // runs until the process ends
  return *s;
}

using Client = websocket::stream<beast::tcp_stream>;

std::unique_ptr<Client> open_client(asio::io_context& io) {
  auto client = std::make_unique<Client>(io);
  beast::error_code error;
  beast::get_lowest_layer(*client).socket().connect(
      {asio::ip::make_address("127.0.0.1"), service().server.port()}, error);
  if (!error) client->handshake("127.0.0.1", "/xfs4iot/v1.0/test", error);
  if (error) return nullptr;
  return client;
}

const char* const kNames[] = {"Test.Quick",    "Test.Wait",    "Common.Cancel",
                              "Common.Status", "Test.Missing", ""};

std::string message(fuzz::ByteReader& in) {
  const std::uint8_t kind = in.byte();
  if (kind % 4 == 3) {  // arbitrary text
    const auto run = in.take(in.byte());
    return {run.begin(), run.end()};
  }
  std::string name = kNames[in.byte() % std::size(kNames)];
  if (kind % 4 == 2) name = "Common." + std::string(200 + in.byte() * 4, 'X');
  std::string header = R"({"name":")" + name + R"(","type":"command","requestId":)" +
                       std::to_string(static_cast<int>(in.byte() % 40) - 2);
  if (in.byte() % 4 == 0) header += R"(,"timeout":)" + std::to_string(in.byte());
  std::string payload = "{}";
  if (name == "Common.Cancel" && in.byte() % 2)
    payload = R"({"requestIds":[)" + std::to_string(in.byte() % 40) + "]}";
  return R"({"header":)" + header + R"(},"payload":)" + payload + "}";
}

// Reads what has arrived, without waiting for more.
void drain(Client& client) {
  beast::error_code error;
  while (beast::get_lowest_layer(client).socket().available(error) > 0 && !error) {
    beast::flat_buffer buffer;
    client.read(buffer, error);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  service();
  asio::io_context io;
  std::vector<std::unique_ptr<Client>> clients;
  fuzz::ByteReader in({data, size});
  beast::error_code error;
  for (int step = 0; step < 64 && !in.empty(); ++step) {
    const std::uint8_t op = in.byte();
    Client* client = clients.empty() ? nullptr : clients[in.byte() % clients.size()].get();
    switch (op % 6) {
      case 0:
        if (clients.size() < 5)
          if (auto opened = open_client(io)) clients.push_back(std::move(opened));
        break;
      case 1:
        if (client) client->write(asio::buffer(message(in)), error);
        break;
      case 2:
        if (client) drain(*client);
        break;
      case 3:  // gone mid-command, without a closing handshake
        if (client) beast::get_lowest_layer(*client).socket().close(error);
        break;
      case 4:
        if (client) client->close(websocket::close_code::normal, error);
        break;
      case 5:
        std::this_thread::sleep_for(std::chrono::milliseconds(in.byte() % 4));
        break;
    }
  }
  return 0;  // the clients close here; the service lets go of their commands
}
