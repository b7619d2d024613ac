/** The brand block that begins every view's header. */
export function brandBlock() {
  return (
    <div className="header-brand">
      <span className="brand-mark">K</span>
      <span>Kova</span>
      <span className="edition">MVP</span>
    </div>
  );
}
