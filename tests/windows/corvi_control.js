// The Corvi control in the system's script host (cscript): created by its ProgID, every method
// called against the virtual card reader on COM5 (bank_card.json, inserted when the entry waits)
// and the simulated printer and scanner (two readings queued). Prints one line per check and
// ends with the number of failed checks as the exit code: the host itself exits 0 when a script
// stops on an error, so every error is caught here.
var failed = 0;

function check(what, actual, expected) {
  var ok = actual === expected;
  if (!ok) failed++;
  WScript.Echo((ok ? "ok   " : "FAIL ") + what + ": " + actual +
               (ok ? "" : " (expected " + expected + ")"));
}

function run() {
  var corvi = new ActiveXObject("Corvi.CorviCtrl.1");
  check("GetOcxVersion", corvi.GetOcxVersion(), "1.0.0.4");
  check("OcxTest", corvi.OcxTest(), "1.0.0.4");
  check("EnterCard on a port that does not open", corvi.EnterCard("COM9"), 0x31);
  check("ReadMagcard with no card", corvi.ReadMagcard("COM5"), "\u65e0\u5361");
  WScript.Echo("waiting for the card");
  check("EnterCard", corvi.EnterCard("COM5"), 0x30);
  check("EnterCard with the card inside", corvi.EnterCard("COM5"), 0x33);
  check("ReadMagcard", corvi.ReadMagcard("COM5"), "6212340000000000012");
  check("PrintData", corvi.PrintData("CORVI KIOSK RECEIPT"), 1);
  check("AutoPageLoad", corvi.AutoPageLoad(), 1);
  check("AutoPageUnload", corvi.AutoPageUnload(), 1);
  check("TurnOnScanner", corvi.TurnOnScanner(), "KIOSK-DOC-0001");
  check("AutoTurnOnScanner", corvi.AutoTurnOnScanner(), "KIOSK-DOC-0002");
  check("MoveCard", corvi.MoveCard("COM5"), 0x30);
  check("EnterCard with the card at the gate", corvi.EnterCard("COM5"), 0x32);
  check("AboutBox", corvi.AboutBox(), undefined);
  try {
    corvi.EnterCard();
    check("EnterCard without its port", "no error", "an error");
  } catch (e) {
    check("EnterCard without its port", "error " + (e.number >>> 0).toString(16),
          "error 8002000e");
  }
}

try {
  run();
} catch (e) {
  failed++;
  WScript.Echo("FAIL " + e.message + " (error " + (e.number >>> 0).toString(16) + ")");
}
WScript.Quit(failed);
