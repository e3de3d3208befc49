// Requests whose answers may arrive out of order, where only the newest counts (the Find a verse
// box looks up on every change): each request is numbered, and an answer is used only when no
// newer request has been made since.
export class Latest {
  private issued = 0;

  async run<T>(work: () => Promise<T>, take: (value: T) => void): Promise<boolean> {
    const ticket = ++this.issued;
    const value = await work();
    if (ticket !== this.issued) return false;
    take(value);
    return true;
  }

  // Answers of requests made so far are no longer wanted (the box was emptied).
  cancel(): void {
    this.issued++;
  }
}

// Lookups of a text that changes as it is typed, each answer tied to the question it answers (the
// text, and whatever else decides the answer, such as the translation). The list under the box
// shows the newest question's answer only (an answer to "john 3 1" that arrives after "john 3 16"
// was typed is dropped), and what acts on the text at a given moment (Enter) asks for the answer to
// exactly that question: the request already made for it, or a new one, never the answer that
// happens to have arrived last, which may be for a shorter text typed a keystroke earlier.
export class Answers<Q, T> {
  private readonly latest = new Latest();
  // The newest question asked and its answer, settled or not.
  private newest: { key: string; answer: Promise<T> } | null = null;

  constructor(
    private readonly lookup: (q: Q) => Promise<T>,
    private readonly key: (q: Q) => string = (q) => JSON.stringify(q),
  ) {}

  // Asks; `take` gets the answer unless a newer question was asked meanwhile. False when it was
  // dropped; a failed lookup rejects, and `take` is not called.
  ask(q: Q, take: (value: T) => void): Promise<boolean> {
    const answer = this.lookup(q);
    this.newest = { key: this.key(q), answer };
    return this.latest.run(() => answer, take);
  }

  // The answer to exactly this question.
  answerFor(q: Q): Promise<T> {
    const n = this.newest;
    if (n && n.key === this.key(q)) return n.answer;
    return this.lookup(q);
  }

  // Nothing asked so far is wanted any more (the box was emptied).
  cancel(): void {
    this.newest = null;
    this.latest.cancel();
  }
}
