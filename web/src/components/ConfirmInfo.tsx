export default function ConfirmInfo({ count, estimate }: { count: number; estimate: string }) {
  return (
    <div className="confirm-info">
      <p>Download information confirmation</p>
      <p>Number of downloaded tiles：{count}</p>
      <p>Estimated file size：{estimate}</p>
    </div>
  );
}
