// The console text of a run, with each run of two or more progress lines
// folded to its last one unless every line is asked for.

const ProgressLine = /^Drawing level\.\.\.size /;

/// The text cut into pieces: {text} as it stands, and {folded, last} for a
/// run of `folded` progress lines shown as its last line `last` (with its
/// line end, if it had one). Joining every text and last gives the text back.
export function foldProgress(text) {
  const lines = text.split('\n');
  const pieces = [];
  let from = 0;
  for (let i = 0; i < lines.length;) {
    let end = i;
    while (end < lines.length && ProgressLine.test(lines[end])) end += 1;
    if (end - i > 1) {
      if (i > from) pieces.push({ text: lines.slice(from, i).map((line) => `${line}\n`).join('') });
      pieces.push({ folded: end - i, last: `${lines[end - 1]}${end < lines.length ? '\n' : ''}` });
      from = end;
    }
    i = end > i ? end : i + 1;
  }
  if (from < lines.length) pieces.push({ text: lines.slice(from).join('\n') });
  return pieces;
}

/// Shows the text in box (a <pre>), folded unless whole, with toggle (the
/// "Show every line" button) shown where there is something to fold; a fold
/// clicked calls onWhole(). Never fails.
export function showConsoleText(box, toggle, text, whole, onWhole) {
  const pieces = foldProgress(text);
  const folds = pieces.filter((piece) => piece.folded).length;
  box.replaceChildren();
  toggle.hidden = folds === 0;
  toggle.setAttribute('aria-pressed', String(whole));
  toggle.textContent = whole ? 'Fold the progress lines' : 'Show every line';
  if (folds === 0 || whole) {
    box.textContent = text;
    return;
  }
  for (const piece of pieces) {
    if (!piece.folded) {
      box.append(piece.text);
      continue;
    }
    const fold = box.ownerDocument.createElement('button');
    fold.type = 'button';
    fold.className = 'fold';
    fold.textContent = `${piece.folded} progress lines`;
    fold.title = 'Show every line';
    fold.addEventListener('click', onWhole);
    box.append(fold, piece.last);
  }
}
