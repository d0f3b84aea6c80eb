// The kiosk session over the terminal's services: card in, stripe, PBOC payment, receipt, scan,
// card back. Each step shows its state: pending, active, done, failed or canceled.
//
// The issuer's answer for the payment comes from the integrator's host through a hook the
// integrator's page defines before this module runs:
//   globalThis.kioskIssuer = { authorise: async ({ field55, amount }) => ({ issuerData }) };
// field55 and issuerData are hex text (issuerData: tags 91 and 86, as TarnPboc.CompleteOnline
// takes them). Without a hook, the service's virtual issuer answers (kiosk-service --sim only).
import { connect, discover, succeeded, decodeText, encodeText } from '/xfs4iot-client.js';

const $ = (id) => document.getElementById(id);
// With a token required, the service puts it into the page; the publisher's addresses carry it on.
const token = document.querySelector('meta[name="kiosk-token"]').content;
const base = `ws://${location.host}/xfs4iot/v1.0/${token ? `?token=${token}` : ''}`;
let reader, printer, simulated = false, running = false;

// A card number on screen and on paper: the first six and the last four digits only.
const masked = (number) => `${number.slice(0, 6)}******${number.slice(-4)}`;

class Stop extends Error {}

function mark(step, state, detail = '') {
  const item = document.querySelector(`[data-step="${step}"]`);
  item.dataset.state = state;
  let line = item.querySelector('.detail');
  if (!line) item.append(line = Object.assign(document.createElement('span'), { className: 'detail' }));
  line.textContent = detail;
}

function say(text) { $('message').textContent = text; }

// A completion that did not succeed ends the session at this step.
function check(step, done) {
  if (succeeded(done)) return done.payload;
  const code = done.header.completionCode;
  const why = done.payload.errorCode ?? code;
  mark(step, code === 'canceled' ? 'canceled' : 'failed', `${why}: ${done.header.errorDescription ?? ''}`);
  throw new Stop(code === 'canceled' ? 'Session canceled.' : `Step failed: ${why}.`);
}

// "123.45" in minor units ("12345").
function minorUnits(text) {
  const m = /^(\d{1,10})(?:\.(\d{1,2}))?$/.exec(text.trim());
  if (!m) throw new Stop('Enter an amount such as 123.45.');
  return String(Number(m[1]) * 100 + Number((m[2] ?? '').padEnd(2, '0')));
}

async function waitForCard() {
  mark('card', 'active', 'Please insert your card');
  const read = reader.command('CardReader.ReadRawData',
    { track1: true, track2: true, track3: true },
    { onEvent: (e) => {
        if (e.header.name === 'CardReader.InsertCardEvent') say('Please insert your card.');
        if (e.header.name === 'CardReader.MediaInsertedEvent') mark('card', 'done', 'card inserted');
      } });
  const payload = check('card', await read.completion);
  mark('card', 'done', 'card inserted');
  return payload;
}

function readStripe(tracks) {
  mark('stripe', 'active');
  const track2 = tracks.track2?.status === 'ok' ? decodeText(tracks.track2.data) : '';
  if (!track2) {
    mark('stripe', 'failed', 'no track 2 on the card');
    throw new Stop('The card has no readable stripe.');
  }
  mark('stripe', 'done', `card ${masked(track2.split('=')[0])}`);
}

// The issuer's answer: the integrator's hook, else the virtual issuer of a simulated terminal.
async function issuerAnswer(field55, amount) {
  const hook = globalThis.kioskIssuer?.authorise;
  if (typeof hook === 'function') {
    let answer;
    try {
      answer = await hook({ field55, amount });
    } catch (e) {
      mark('payment', 'failed', `issuer host: ${e.message}`);
      throw new Stop('The issuer could not be reached.');
    }
    if (typeof answer?.issuerData !== 'string') {
      mark('payment', 'failed', 'issuer host: no issuerData in its answer');
      throw new Stop('The issuer gave no answer.');
    }
    return answer.issuerData;
  }
  if (simulated) return check('payment', await reader.call('TarnSim.AuthoriseOnline', { field55 })).issuerData;
  mark('payment', 'failed', 'no issuer host: the page needs globalThis.kioskIssuer.authorise');
  throw new Stop('Payment is not set up on this terminal.');
}

async function pay(amount) {
  mark('payment', 'active', `amount ${amount} (minor units)`);
  const f55 = check('payment', await reader.call('TarnPboc.GetField55', { amount }));
  const issuerData = await issuerAnswer(f55.field55, amount);
  check('payment', await reader.call('TarnPboc.CompleteOnline', { issuerData }));
  const balance = check('payment', await reader.call('TarnPboc.GetBalance'));
  mark('payment', 'done', `approved for card ${masked(f55.cardNumber)}; balance ${Number(balance.balance) / 100}`);
  return f55.cardNumber;
}

async function printReceipt(card, amountText) {
  mark('receipt', 'active');
  const text = `RECEIPT\nCARD ${masked(card)}\nAMOUNT CNY ${amountText}\nAPPROVED`;
  check('receipt', await printer.call('Printer.PrintRaw', { data: encodeText(text) }));
  mark('receipt', 'done', 'printed');
}

async function scanDocument() {
  mark('scan', 'active');
  check('scan', await printer.call('Printer.ControlMedia', { mediaControl: { load: true } }));
  const scanned = check('scan', await printer.call('Printer.ReadImage'));
  check('scan', await printer.call('Printer.ControlMedia', { mediaControl: { eject: true } }));
  mark('scan', 'done', `scanned: ${decodeText(scanned.data[0].data)}`);
}

async function giveCardBack() {
  mark('return', 'active', 'Please take your card');
  const removed = new Promise((resolve) => {
    const off = reader.on('CardReader.MediaRemovedEvent', () => { off(); resolve(); });
  });
  check('return', await reader.call('CardReader.Move', { to: 'exit' }));
  say('Please take your card.');
  await removed;
  mark('return', 'done', 'card taken');
}

async function session() {
  running = true;
  $('start').disabled = true;
  $('cancel').disabled = false;
  for (const li of document.querySelectorAll('#steps li')) mark(li.dataset.step, 'pending');
  try {
    const amountText = $('amount').value;
    const amount = minorUnits(amountText);
    readStripe(await waitForCard());
    say('');
    const card = await pay(amount);
    await printReceipt(card, amountText);
    await scanDocument();
    await giveCardBack();
    say('Thank you. Session complete.');
  } catch (e) {
    say(e instanceof Stop ? e.message : `Error: ${e.message}`);
  } finally {
    running = false;
    $('start').disabled = false;
    $('cancel').disabled = true;
  }
}

async function start() {
  try {
    const services = await discover(base);
    [reader, printer] = await Promise.all([connect(services.cardreader), connect(services.printer)]);
  } catch (e) {
    $('connection').dataset.state = 'failed';
    $('connection').textContent = `Terminal not reachable: ${e.message}`;
    return;
  }
  // The virtual customer's buttons and issuer exist only on a simulated terminal.
  const capabilities = await reader.call('Common.Capabilities');
  simulated = (capabilities.payload.tarn?.interfaces ?? []).some((i) => i.name === 'TarnSim');
  $('customer').hidden = !simulated;
  $('connection').dataset.state = 'done';
  $('connection').textContent = 'Connected to the terminal.';
  $('start').disabled = false;
  $('start').onclick = () => { if (!running) session(); };
  $('cancel').onclick = () => reader.cancel();
  $('insert').onclick = () => reader.call('TarnSim.InsertCard');
  $('take').onclick = () => reader.call('TarnSim.TakeCard');
  $('document').onclick = () => printer.call('TarnSim.QueueScan', { text: ']ID-DOCUMENT-0042' });
  reader.on('close', () => { $('connection').dataset.state = 'failed'; $('connection').textContent = 'Connection lost.'; });
}

start();
