// The virtual reader serves a pseudo-terminal in this process.
#include "cli.h"
#include "readersim/virtual_reader.h"

namespace tarn_tool {
namespace {

// Forwards every SimReader call to the VirtualReader it owns, so the pseudo-terminal lives exactly
// as long as this object.
class PtySimReader final : public SimReader {
 public:
  std::string slave_path() const override { return reader_.slave_path(); }
  void insert_card(readersim::Card card) override { reader_.insert_card(std::move(card)); }
  bool remove_card() override { return reader_.remove_card(); }
  void place_card(readersim::Card card, readersim::Position where) override {
    reader_.place_card(std::move(card), where);
  }
  void update_state(const std::function<void(readersim::ReaderState&)>& change) override {
    reader_.update_state(change);
  }
  bool wait_for_entry(std::chrono::milliseconds timeout) const override {
    return reader_.wait_for_entry(timeout);
  }

 private:
  readersim::VirtualReader reader_;
};

}  // namespace

// Each call starts a fresh virtual reader, which the caller owns and ends through the unique_ptr.
std::unique_ptr<SimReader> start_sim_reader() {
  return std::make_unique<PtySimReader>();
}

}  // namespace tarn_tool
