// The server going away while a client's command is outstanding and the loop still holds the
// connection (as when an exception unwinds kiosk-service): the connection must not reach the
// device afterwards, which is destroyed next.
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>

#include "device.h"
#include "server.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using namespace std::chrono_literals;

class WaitingDevice : public kiosk::Device {
 public:
  WaitingDevice() {
    add("Test.Wait", kiosk::Lane::Commands, [](kiosk::Job& job) {
      while (!job.stop_requested()) std::this_thread::sleep_for(1ms);
      return job.stopped();
    });
  }
  ~WaitingDevice() override { stop_workers(); }
};

TEST(ServiceTeardown, ConnectionsLetGoOfTheirDeviceWhenTheServerGoes) {
  asio::io_context loop(1);
  auto device = std::make_unique<WaitingDevice>();
  kiosk::Config config;
  config.listen_port = 0;
  auto server = std::make_unique<kiosk::Server>(
      loop, config, std::map<std::string, kiosk::Device*>{{"test", device.get()}});
  const auto port = server->port();
  std::atomic<bool> acknowledged{false};
  std::promise<void> finished;
  std::thread client_thread([port, &acknowledged, done = finished.get_future()] {
    asio::io_context io;
    beast::websocket::stream<beast::tcp_stream> client(io);
    beast::get_lowest_layer(client).connect({asio::ip::make_address("127.0.0.1"), port});
    client.handshake("127.0.0.1", "/xfs4iot/v1.0/test");
    client.write(asio::buffer(
        std::string(R"({"header":{"name":"Test.Wait","requestId":1,"type":"command"}})")));
    beast::flat_buffer acknowledge;
    client.read(acknowledge);
    acknowledged = true;
    done.wait();  // connected until the server and the device are gone
  });
  while (!acknowledged) loop.run_one_for(10ms);
  loop.run_for(20ms);  // the command runs on the device's worker
  // kiosk-service's order of destruction: the server, then the devices, then the loop, which
  // still holds the connection.
  server.reset();
  device.reset();
  finished.set_value();
  client_thread.join();
}

}  // namespace
