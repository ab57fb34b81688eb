// The region shown for a screen whose module this build does not contain yet. It names the place
// and says so plainly instead of showing invented content.

export default function PendingScreen({ title }: { title: string }) {
  return (
    <section className="screen pending-screen" aria-label={title}>
      <h1>{title}</h1>
      <p>{title} is not part of this build yet.</p>
    </section>
  );
}
