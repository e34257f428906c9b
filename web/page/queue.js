// The conversion queue: every level, and every tile sheet asked for, in one
// list, each in one state of State; one conversion at a time, the chosen item
// first. Pure: the conversion itself is a function given to the queue.

/// The states of an item, from listed to its end.
export const State = Object.freeze({
  Idle: 'idle', // a tile sheet, drawn once chosen
  Waiting: 'waiting',
  Converting: 'converting',
  Done: 'done',
  Stop: 'stop',
  Error: 'error',
});

/// The state a run's result leaves its level in; never fails.
export function stateOfResult(result) {
  if (result.exitStatus === 0) return State.Done;
  return result.errors.length > 0 ? State.Error : State.Stop;
}

/// Whether an item has had its turn (whatever came of it).
export function isSettled(item) {
  return item.state === State.Done || item.state === State.Stop || item.state === State.Error;
}

/// A guard against stale work: each ask takes a ticket, and only the result
/// of the latest ticket is still wanted.
export function createLatest() {
  let last = 0;
  return {
    /// A new ticket; every earlier one is stale from now on.
    take: () => ++last,
    /// Whether ticket is the latest.
    holds: (ticket) => ticket === last,
  };
}

function sameInputs(a, b) {
  return a.length === b.length && a.every((file, i) => file === b[i]);
}

/// A queue that converts with convert(item) (a promise of the run's result,
/// or null for nothing to draw) and tells onChange(item) of each change of
/// state and onIdle() when nothing is left to do. convert's failure puts the
/// item in State.Error with its message as item.failure.
export function createQueue({ convert, onChange = () => {}, onIdle = () => {} }) {
  let items = [];
  let chosen = null;
  let running = false;

  function next() {
    if (chosen && chosen.state === State.Waiting && items.includes(chosen)) return chosen;
    return items.find((item) => item.kind === 'level' && item.state === State.Waiting);
  }

  async function run() {
    if (running) return;
    running = true;
    try {
      for (let item = next(); item; item = next()) {
        item.state = State.Converting;
        onChange(item);
        try {
          item.result = await convert(item);
          item.state = item.result === null || item.kind === 'sheet' ? State.Done : stateOfResult(item.result);
        } catch (error) {
          item.failure = String((error && error.message) || error);
          item.state = State.Error;
        }
        // An item that a later list has dropped is told to nobody.
        if (items.includes(item)) onChange(item);
      }
    } finally {
      running = false;
    }
    onIdle();
  }

  return {
    /// Lists these items ({key, kind, inputs, ...}) from now on, in this
    /// order; an item listed before under the same key with the same inputs
    /// stays as it was (its state, its result, a conversion under way),
    /// unless it failed to run; the item of the chosen one's key stays
    /// chosen. Returns the items as listed.
    replace(given) {
      const chosenKey = chosen && chosen.key;
      const old = new Map(items.map((item) => [item.key, item]));
      items = given.map((fresh) => {
        const kept = old.get(fresh.key);
        if (kept && kept.failure === null && sameInputs(kept.inputs, fresh.inputs)) return kept;
        return {
          ...fresh, state: fresh.kind === 'sheet' ? State.Idle : State.Waiting, result: null, failure: null,
        };
      });
      chosen = items.find((item) => item.key === chosenKey) || null;
      if (chosen && chosen.state === State.Idle) chosen.state = State.Waiting;
      run();
      return items;
    },
    /// Chooses item: it goes next if it waits, and a sheet is drawn from now.
    choose(item) {
      chosen = item;
      if (item.state === State.Idle) {
        item.state = State.Waiting;
        onChange(item);
      }
      run();
    },
    /// The chosen item, or null.
    chosen: () => chosen,
    /// Every item listed, levels and sheets.
    items: () => items,
    /// The levels listed.
    levels: () => items.filter((item) => item.kind === 'level'),
    /// Whether the queue converts or will convert something.
    busy: () => running,
  };
}

/// What the levels' runs came to, once each has had its turn: the line the
/// page shows; never fails.
export function summaryLine(levels) {
  const count = (state) => levels.filter((level) => level.state === state).length;
  const [complete, stopped, failed] = [count(State.Done), count(State.Stop), count(State.Error)];
  if (levels.length === 1) {
    return `Converted 1 level: ${complete ? 'complete' : stopped ? 'it ended with a stop' : 'it ended with an error'}`;
  }
  const parts = [complete === levels.length ? 'all complete' : `${complete} complete`];
  if (stopped) parts.push(`${stopped} ended with a stop`);
  if (failed) parts.push(`${failed} with an error`);
  return `Converted ${levels.length} levels: ${parts.join(', ')}`;
}
