// Whether the account a sign-in question asks about looks like the signed-in
// one without being it, by the confusable skeletons of Unicode TR #39 that
// the shell makes (Cyrillic а for a, ｅ for e, rn for m). The view's own
// check (looksLikeOther) only catches names equal once what cannot be seen is
// taken out; this one is asked once, when the question's account has loaded.
import type { UserProfile } from "../service/records";
import type { ShellPort } from "../session/ports";

/** The longest text the shell makes a skeleton of, in bytes of UTF-8. */
export const MOST_SKELETON_BYTES = 1024;

const given = (value: unknown) =>
  value !== undefined && value !== null && value !== false && value !== 0 && value !== "";

/**
 * The identity the question names an account by, with the words before it,
 * as the view shows it (identityInFull): e-mail, else "Telegram <id>", else
 * the wallet; "" when it has none.
 */
export function identityText(profile: UserProfile): string {
  if (given(profile.email)) return String(profile.email);
  if (given(profile.telegramId)) return `Telegram ${profile.telegramId}`;
  const wallet = profile.identities?.wallet?.value;
  return given(wallet) ? String(wallet) : "";
}

// What the view shows as a marker, not as itself: format and control
// characters, bidi controls, default-ignorables, separators but the space, and
// the blank braille pattern. A lone surrogate is one of them (\p{Cs}).
const HIDDEN = /[\p{Default_Ignorable_Code_Point}\p{Bidi_Control}\p{C}\p{Z}\u2800]/gu;

/**
 * A name as it reads, what cannot be seen taken out: a name padded with a
 * zero-width space and a look-alike letter then compares like the name
 * without the space.
 */
const seen = (text: string) => text.replace(HIDDEN, (character) => (character === " " ? " " : ""));

const utf8Bytes = (text: string) => new TextEncoder().encode(text).length;

/**
 * Whether `asked` is another account than `current` whose identity, or whose
 * id, has the skeleton of the current one's. A pair with a side the shell
 * would refuse (no identity, or longer than it takes) is not compared, so
 * one outsized name does not hide the other pair; a shell that fails answers
 * false, and the view's own check still stands.
 */
export async function looksLikeCurrent(
  shell: Pick<ShellPort, "skeletons">,
  asked: UserProfile,
  current: UserProfile | null,
): Promise<boolean> {
  if (current === null || String(asked.id) === String(current.id)) return false;
  const pairs = [
    [identityText(asked), identityText(current)],
    [String(asked.id), String(current.id)],
  ]
    .map((pair) => pair.map(seen))
    .filter((pair) => pair.every((text) => text !== "" && utf8Bytes(text) <= MOST_SKELETON_BYTES));
  if (pairs.length === 0) return false;
  try {
    const skeletons = await shell.skeletons(pairs.flat());
    return pairs.some((_, index) => skeletons[2 * index] === skeletons[2 * index + 1]);
  } catch {
    return false;
  }
}
